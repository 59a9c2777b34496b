#include "TandrelApp/MeetingSession/MeetingSessionScreenContext.hpp"

#include "TandrelApp/MeetingSession/MeetingSession.hpp"

namespace tandrel {

void installScreenContextCollector(MeetingSession& session, std::shared_ptr<MeetingScreenContextCollector> collector,
                                   std::function<bool()> screenCaptureAccessGranted) {
    session.screenCaptureAccessGranted = std::move(screenCaptureAccessGranted);
    session.startScreenContextCapture = [collector](MeetingContextCaptureScope scope, double interval,
                                                    std::function<std::optional<MeetingContextCaptureScope>()> currentScope,
                                                    bool useOCR) {
        return collector->startPeriodicCapture(std::move(scope), interval, std::move(currentScope), useOCR);
    };
    session.screenContextDrain = [collector] { return collector->stopAndDrain(); };
    session.screenContextPaused = [collector](bool paused) { collector->setPausedLater(paused); };
    session.screenContextDiscard = [collector] {
        const Task<MeetingCapturedVisualContext> draining = collector->stopAndDrain();
        draining.startDetached(collector->executor());
    };
}

}  // namespace tandrel
