// Screen context on the real desktop of scripts/with-test-services: a Qt window (Qt serves its
// accessible tree on the session's accessibility bus) on the test X server, whose window manager
// the test plays (it names the active window on the root), read through the
// AT-SPI layer, imaged through xcb and recognised by Tesseract.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Platform/Accessibility/SharedAccessibilityTree.hpp"
#include "Platform/TextRecognition/TextRecognition.hpp"
#include "Platform/X11/XConnection.hpp"
#include "Platform/X11/XWindowImage.hpp"
#include "TandrelApp/ActiveSpeaker/Support/AccessibleApplicationProcess.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"
#include "TandrelApp/ScreenContext/Support/TextWindowOnScreen.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

const std::string notesBundleID = "org.example.notes";
const MeetingContextCaptureScope notesScope{notesBundleID, std::nullopt, {}, std::nullopt};

// Keeps the window as the capture imaged it, beside the test's other screenshots (a binary PPM).
void keepScreenshot(platform::XConnection& x, std::uint32_t window, const std::string& name) {
    const auto image = platform::readWindowImage(x, window);
    ASSERT_TRUE(image.has_value());
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary);
    file << "P6\n" << image->width << " " << image->height << "\n255\n";
    file.write(reinterpret_cast<const char*>(image->pixels.data()), static_cast<std::streamsize>(image->pixels.size()));
    EXPECT_TRUE(file.good());
}

class ScreenContextWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !(x_ = platform::XConnection::open())) {
            TANDREL_MISSING_SERVICE("no X server (DISPLAY is unset)");
        }
        if (!testing::connectedTree()) {
            TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
        }
        manager_.emplace(*x_);
        window_.emplace(TANDREL_TEXT_WINDOW, *manager_, shared_);
    }

    bool open(std::vector<std::string> arguments) { return window_->open(std::move(arguments)); }
    // The window's focused field, once Qt reports the focus.
    DictationContext captureWhenFocused(const DictationContextCapture& capture) {
        DictationContext context;
        for (int attempt = 0; attempt < 50; ++attempt) {
            context = capture.capture();
            const bool focused = shared_.with([&](platform::AccessibilityTree* tree) {
                return tree != nullptr && ScreenContextElements::focusedUIElement(*tree, window_->pid()).has_value();
            });
            if (focused) {
                return capture.capture();
            }
            std::this_thread::sleep_for(100ms);
        }
        return context;
    }

    ScreenContextDesktop desktop() {
        return screenContextDesktopOfThisSession(shared_, [](std::int32_t) { return notesBundleID; });
    }

    std::unique_ptr<platform::XConnection> x_;
    std::optional<testing::WindowManagerStandIn> manager_;
    platform::SharedAccessibilityTree shared_{250ms};
    std::optional<testing::TextWindowOnScreen> window_;
};

TEST_F(ScreenContextWindowTest, ADictationIntoTheLineEditKnowsTheApplicationAndTheTextBeforeTheCaret) {
    ASSERT_TRUE(open({"Quarterly budget review", "Dear team", "-1", "text"}));
    const DictationContextCapture capture(desktop());
    testing::StandardErrorCapture log;
    const DictationContext context = captureWhenFocused(capture);
    const std::string logged = log.finish();
    EXPECT_EQ(DictationContextCapture::formatForStorage(context), "Notes Window|org.example.notes|doc:Dear team");
    EXPECT_EQ(DictationContextCapture::formatForPrompt(context), "App: Notes Window\nDocument context: Dear team");
    EXPECT_NE(logged.find("dictation_context_captured document_characters=9 selection_characters=0 has_url=false"), std::string::npos);
    EXPECT_EQ(logged.find("Dear team"), std::string::npos);
}

TEST_F(ScreenContextWindowTest, APasswordFieldGivesNoDocumentText) {
    ASSERT_TRUE(open({"Sign in", "Dear team", "-1", "password"}));
    const DictationContext context = captureWhenFocused(DictationContextCapture(desktop()));
    EXPECT_EQ(context.appName, "Notes Window");
    EXPECT_EQ(context.documentContext, "");
    EXPECT_EQ(context.selectedText, "");
}

TEST_F(ScreenContextWindowTest, ALongFieldGivesTheTwoHundredCharactersBeforeTheCaretOrNothingWhenTooLarge) {
    std::string text;
    for (int index = 0; index < 5001; ++index) {
        text += static_cast<char>('a' + index % 26);
    }
    ASSERT_TRUE(open({"Long", text.substr(0, 700), "500", "text"}));
    EXPECT_EQ(captureWhenFocused(DictationContextCapture(desktop())).documentContext, text.substr(300, 200));
    // The caret at the start: no range to read, and 5001 characters are never read whole.
    ASSERT_TRUE(open({"Long", text, "0", "text"}));
    EXPECT_EQ(captureWhenFocused(DictationContextCapture(desktop())).documentContext, "");
}

TEST_F(ScreenContextWindowTest, ACaptureOfThePermittedMeetingWindowReadsItsText) {
    ASSERT_TRUE(open({"Quarterly budget review", "", "-1", "text"}));
    ManualClock clock;
    ManualExecutor caller;
    bool switchDuringRecognition = false;
    const ScreenContextCapture capture(desktop(), clock, [&](const platform::RGBImage& image) {
        std::string text = platform::recognizeText(image);
        if (switchDuringRecognition) {
            manager_->activate(manager_->window(0, 0, 50, 50, 1));
        }
        return text;
    });
    const auto captureNow = [&] {
        testing::Outcome<std::optional<ScreenContext>> outcome;
        const Task<void> running = testing::captureInto(capture.captureOnce(notesScope), &outcome);
        testing::runToEnd(caller, running);
        return outcome.value.value_or(std::nullopt);
    };

    const auto context = captureNow();
    keepScreenshot(*x_, window_->id(), "screen-context-meeting-window.ppm");
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->appName, "Notes Window");
    EXPECT_EQ(context->bundleID, notesBundleID);
    EXPECT_NE(context->ocrText.find("Quarterly budget review"), std::string::npos) << context->ocrText;

    // Not in scope: nothing, without imaging.
    testing::Outcome<std::optional<ScreenContext>> refused;
    testing::runToEnd(caller, testing::captureInto(capture.captureOnce({"org.example.other", std::nullopt, {}, std::nullopt}), &refused));
    EXPECT_EQ(refused.value.value_or(std::nullopt).has_value(), false);

    // Another window in front once the text is read: the text is dropped.
    switchDuringRecognition = true;
    EXPECT_FALSE(captureNow().has_value());
    switchDuringRecognition = false;

    // Two equal windows of the application: which one is meant cannot be told.
    manager_->window(40, 60, 900, 240, static_cast<std::uint32_t>(window_->pid()), "Team Notes");
    manager_->activate(window_->id());
    testing::StandardErrorCapture log;
    EXPECT_FALSE(captureNow().has_value());
    EXPECT_NE(log.finish().find("screen_context_window_unavailable"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
