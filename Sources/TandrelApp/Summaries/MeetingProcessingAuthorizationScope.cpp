#include "TandrelApp/Summaries/MeetingProcessingAuthorizationScope.hpp"

namespace tandrel {

const TaskLocal<MeetingProcessingAuthorization>& MeetingProcessingAuthorizationScope::local() {
    static const TaskLocal<MeetingProcessingAuthorization> value;
    return value;
}

}  // namespace tandrel
