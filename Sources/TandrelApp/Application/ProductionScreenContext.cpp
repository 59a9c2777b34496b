#include "TandrelApp/Application/ProductionScreenContext.hpp"

#include <chrono>

#include "Concurrency/SystemClock.hpp"
#include "TandrelApp/MeetingDetection/LinuxApplicationIdentities.hpp"
#include "TandrelApp/MeetingSession/MeetingSessionScreenContext.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/MeetingScreenContextCollector.hpp"
#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"

namespace tandrel {

namespace {

// An application that does not answer an accessibility read within this long gives no context;
// the bus's own default would hold a dictation for 25 s.
constexpr std::chrono::milliseconds screenContextReadTimeout{250};

}  // namespace

ProductionScreenContext& ProductionScreenContext::shared() {
    static ProductionScreenContext context;
    return context;
}

ProductionScreenContext::ProductionScreenContext() : accessibility_(screenContextReadTimeout) {}

ScreenContextDesktop ProductionScreenContext::desktop() {
    return screenContextDesktopOfThisSession(accessibility_, [](std::int32_t pid) {
        return LinuxApplicationIdentities::shipped().bundleIDOfProcess(pid);
    });
}

std::function<std::optional<DictationContext>()> ProductionScreenContext::dictationCapture() {
    return [capture = DictationContextCapture(desktop())]() -> std::optional<DictationContext> {
        if (!screenContextScreenReadable()) {
            return std::nullopt;
        }
        return capture.capture();
    };
}

void ProductionScreenContext::installMeetingCollector(MeetingSession& session, Executor& main) {
    const ScreenContextDesktop desktop = this->desktop();
    auto windows = std::make_shared<ScreenContextCapture>(desktop, SystemClock::shared());
    const auto collector = MeetingScreenContextCollector::make(
        {DictationContextCapture(desktop),
         [windows](MeetingContextCaptureScope scope) { return windows->captureOnce(std::move(scope)); }, &SystemClock::shared(),
         &main, nullptr});
    installScreenContextCollector(session, collector, [] { return screenContextScreenReadable(); });
}

}  // namespace tandrel
