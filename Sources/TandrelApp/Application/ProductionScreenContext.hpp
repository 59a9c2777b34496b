#pragma once

#include <functional>
#include <optional>

#include "Concurrency/Executor.hpp"
#include "TandrelApp/ScreenContext/DictationContext.hpp"
#include "TandrelApp/ScreenContext/ScreenContextDesktop.hpp"

namespace tandrel {

class MeetingSession;

// Screen context on this desktop session for the life of the process: one accessibility
// connection shared by dictation and every meeting, the frontmost application of the X session
// named through the identity table. Thread-safe.
class ProductionScreenContext {
public:
    static ProductionScreenContext& shared();

    ScreenContextDesktop desktop();
    // Dictation's capture: the front application's context, or none when the X display cannot be read.
    std::function<std::optional<DictationContext>()> dictationCapture();
    // Gives the session a collector of its own: started, paused, resumed, drained and discarded
    // with the meeting, its scope asked of the session's provider on `main`.
    void installMeetingCollector(MeetingSession& session, Executor& main);

private:
    ProductionScreenContext();
    platform::SharedAccessibilityTree accessibility_;
};

}  // namespace tandrel
