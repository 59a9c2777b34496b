// Screen context on the real desktop of scripts/with-test-services: a Qt window (Qt serves its
// accessible tree on the session's accessibility bus) on the test X server, whose window manager
// the test plays (it names the client list and the active window on the root), read through the
// AT-SPI layer, imaged through xcb and recognised by Tesseract.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Platform/Accessibility/SharedAccessibilityTree.hpp"
#include "Platform/TextRecognition/TextRecognition.hpp"
#include "Platform/X11/XConnection.hpp"
#include "TandrelApp/ActiveSpeaker/Support/AccessibleApplicationProcess.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

const std::string notesBundleID = "org.example.notes";
const MeetingContextCaptureScope notesScope{notesBundleID, std::nullopt, {}, std::nullopt};

// Says on the root window what a window manager would: the client list and the active window.
class WindowManagerStandIn {
public:
    explicit WindowManagerStandIn(platform::XConnection& x) : x_(x), c_(x.get()), root_(x.screen()->root) {}
    ~WindowManagerStandIn() {
        for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING"}) {
            xcb_delete_property(c_, root_, atom(name));
        }
        for (const xcb_window_t window : own_) {
            xcb_destroy_window(c_, window);
        }
        roundTrip();
    }

    void manage(std::vector<xcb_window_t> clients, xcb_window_t active) {
        set(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(clients.size()), clients.data());
        activate(active);
    }
    void activate(xcb_window_t window) { set(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 32, 1, &window); }
    // A mapped window of its own, claimed by process `pid`, titled `title`.
    xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, std::uint32_t pid,
                        std::string_view title = "") {
        const xcb_window_t id = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, x, y, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          x_.screen()->root_visual, 0, nullptr);
        xcb_map_window(c_, id);
        set(id, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
        set(id, "_NET_WM_NAME", atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
        own_.push_back(id);
        return id;
    }

private:
    xcb_atom_t atom(std::string_view name) {
        const auto reply = platform::xOwned(
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    void set(xcb_window_t window, std::string_view name, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
        roundTrip();
    }
    void roundTrip() { platform::xOwned(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    platform::XConnection& x_;
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_window_t> own_;
};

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
    }

    // Opens the test window and puts it in front; false when it did not come up.
    bool open(std::vector<std::string> arguments) {
        window_.emplace(TANDREL_TEXT_WINDOW, std::move(arguments));
        if (!window_->waitUntilReady()) {
            return false;
        }
        windowID_ = static_cast<xcb_window_t>(std::stoul(window_->readyWords()));
        manager_->manage({windowID_}, windowID_);
        // Qt registers its tree shortly after the window shows.
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (shared_.with([&](platform::AccessibilityTree* tree) { return tree != nullptr && tree->application(window_->pid()); })) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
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
    std::optional<WindowManagerStandIn> manager_;
    platform::SharedAccessibilityTree shared_{250ms};
    std::optional<testing::AccessibleApplication> window_;
    xcb_window_t windowID_ = 0;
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
    const auto twin = manager_->window(40, 60, 900, 240, static_cast<std::uint32_t>(window_->pid()), "Team Notes");
    manager_->manage({windowID_, twin}, windowID_);
    testing::StandardErrorCapture log;
    EXPECT_FALSE(captureNow().has_value());
    EXPECT_NE(log.finish().find("screen_context_window_unavailable"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
