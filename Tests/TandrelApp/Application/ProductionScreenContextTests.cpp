// The application's screen context on the test desktop: the frontmost window's process named
// through the shipped identity table and its accessible application, read over the session's
// accessibility bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/X11/XConnection.hpp"
#include "TandrelApp/Application/ProductionScreenContext.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/Support/TextWindowOnScreen.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

TEST(ProductionScreenContext, ADictationCaptureNamesTheFrontApplicationAndReadsItsField) {
    const auto x = platform::XConnection::open();
    if (std::getenv("DISPLAY") == nullptr || !x) {
        TANDREL_MISSING_SERVICE("no X server (DISPLAY is unset)");
    }
    if (!testing::connectedTree()) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    testing::WindowManagerStandIn manager(*x);
    platform::SharedAccessibilityTree registration(std::chrono::milliseconds(250));
    testing::TextWindowOnScreen window(TANDREL_TEXT_WINDOW, manager, registration);
    ASSERT_TRUE(window.open({"Quarterly budget review", "Dear team", "-1", "text"}));

    const auto capture = ProductionScreenContext::shared().dictationCapture();
    const std::optional<DictationContext> context = capture();
    ASSERT_TRUE(context.has_value());
    // A program the identity table does not list goes by its program name.
    EXPECT_EQ(DictationContextCapture::formatForStorage(*context), "Notes Window|accessible-text-window|doc:Dear team");
}

}  // namespace
}  // namespace tandrel
