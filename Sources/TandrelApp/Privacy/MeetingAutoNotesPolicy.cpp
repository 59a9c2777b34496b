#include "TandrelApp/Privacy/MeetingAutoNotesPolicy.hpp"

#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"

namespace tandrel {

bool MeetingAutoNotesPolicy::allowsAutomaticProcessing(const AppConfig& config)
{
    const MeetingProcessingRequest request{MeetingProcessingTrigger::liveStop, MeetingProcessingOperation::summary,
                                           {MeetingProcessingDataClass::transcript}};
    return MeetingProcessingAuthorizer::authorize(request, config).authorization() != nullptr;
}

}  // namespace tandrel
