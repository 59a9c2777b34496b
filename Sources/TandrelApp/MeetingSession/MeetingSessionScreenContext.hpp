#pragma once

#include <functional>
#include <memory>

#include "TandrelApp/ScreenContext/MeetingScreenContextCollector.hpp"

namespace tandrel {

class MeetingSession;

// Gives the session its screen-context collector: started with the authorised scope when
// `screenCaptureAccessGranted` answers true, paused and resumed with the meeting, drained in the
// notes stage and, when the capture resources are discarded, drained with the result dropped.
void installScreenContextCollector(MeetingSession& session, std::shared_ptr<MeetingScreenContextCollector> collector,
                                   std::function<bool()> screenCaptureAccessGranted);

}  // namespace tandrel
