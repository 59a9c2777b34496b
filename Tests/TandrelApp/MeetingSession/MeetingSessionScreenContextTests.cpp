// A meeting whose window is in front: the session's collector, started as the session starts it,
// reads the real Qt window on the test X server and accessibility bus (with Tesseract), and the
// notes stage hands what it read to the summary backend.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Platform/X11/XConnection.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionScreenContext.hpp"
#include "TandrelApp/MeetingSession/Support/MeetingSessionFixture.hpp"
#include "TandrelApp/Privacy/MeetingContextCollectionPolicy.hpp"
#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"
#include "TandrelApp/ScreenContext/Support/TextWindowOnScreen.hpp"
#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// A local server that keeps the visual context it is given.
class VisualContextBackend final : public SummaryBackendAdapter {
public:
    std::string id() const override { return "ollama"; }
    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string> visualContext) const override {
        std::lock_guard guard(lock_);
        received_ = visualContext;
        co_return std::string("- Budget approved");
    }
    Task<std::optional<std::string>> generateTitle(std::string, AppConfig) const override { co_return std::nullopt; }
    Task<std::string> sendChat(std::string, std::string, AppConfig, std::optional<std::string>) const override { co_return std::string("{}"); }
    std::optional<std::string> received() const {
        std::lock_guard guard(lock_);
        return received_;
    }

private:
    mutable std::mutex lock_;
    mutable std::optional<std::string> received_;
};

Task<std::optional<AppConfig>> configNow(AppConfig config) { co_return config; }

class MeetingSessionScreenContextTest : public testing::MeetingSessionTest {
protected:
    void TearDown() override { SummaryBackendCatalog::install({}); }
};

TEST_F(MeetingSessionScreenContextTest, TheNotesStageGetsTheTextOfTheMeetingWindowInFront) {
    const auto x = platform::XConnection::open();
    if (std::getenv("DISPLAY") == nullptr || !x) {
        TANDREL_MISSING_SERVICE("no X server (DISPLAY is unset)");
    }
    if (!testing::connectedTree()) {
        TANDREL_MISSING_SERVICE("the session bus launches no accessibility bus");
    }
    testing::WindowManagerStandIn manager(*x);
    platform::SharedAccessibilityTree accessibility(250ms);
    testing::TextWindowOnScreen window(TANDREL_TEXT_WINDOW, manager, accessibility);
    ASSERT_TRUE(window.open({"Quarterly budget review", "Agenda: budget", "-1", "text"}));

    const auto backend = std::make_shared<VisualContextBackend>();
    SummaryBackendCatalog::install({{"ollama", [backend] { return backend; }}});
    baseConfig_.meetingSummaryBackend = "ollama";
    baseConfig_.meetingAutoNotesPolicy = "local_only";
    baseConfig_.enableScreenContext = true;
    makeSession(false);
    const AppConfig config = baseConfig_;
    const MeetingContextCaptureScope scope{"org.example.notes", std::nullopt, {}, std::nullopt};
    session_->meetingContextCaptureScope = scope;
    session_->contextCaptureScopeProvider = [config, scope] { return MeetingContextCollectionPolicy::authorizedScope(config, scope); };
    session_->processingConfigProvider = [config] { return configNow(config); };

    // The collector as the application makes it, on a clock the test holds still after the first tick.
    ManualClock clock;
    SerialQueue main("test-main");
    const ScreenContextDesktop desktop =
        screenContextDesktopOfThisSession(accessibility, [](std::int32_t) { return std::optional<std::string>("org.example.notes"); });
    auto windows = std::make_shared<ScreenContextCapture>(desktop, clock);
    installScreenContextCollector(
        *session_,
        MeetingScreenContextCollector::make({DictationContextCapture(desktop),
                                             [windows](MeetingContextCaptureScope given) { return windows->captureOnce(std::move(given)); },
                                             &clock, &main, nullptr}),
        [] { return screenContextScreenReadable(); });
    testing::blockingWait(session_->startScreenContextIfAllowed(), BackgroundPool::shared());
    // The first tick runs at once; the loop then sleeps its interval on the clock.
    for (int attempt = 0; attempt < 3000 && clock.pendingTimerCount() == 0; ++attempt) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(clock.pendingTimerCount(), 1u);

    StopCheckpoint::ReconcileArtifacts reconcile;
    reconcile.rawTranscript = "[10:00:00] You: the budget is approved";
    const auto notes = testing::blockingWait(session_->runNotes(reconcile, "Budget"), BackgroundPool::shared());
    EXPECT_EQ(notes.formattedNotes, "- Budget approved");
    const auto visual = backend->received();
    ASSERT_TRUE(visual.has_value());
    EXPECT_NE(visual->find("] Notes Window:\nApp context:\nApp: Notes Window\nDocument context: Agenda: budget"), std::string::npos)
        << *visual;
    EXPECT_NE(visual->find("OCR visual text:\n"), std::string::npos) << *visual;
    EXPECT_NE(visual->find("Quarterly budget review"), std::string::npos) << *visual;
}

}  // namespace
}  // namespace tandrel
