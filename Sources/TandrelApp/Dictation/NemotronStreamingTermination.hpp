#pragma once

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Why a streaming dictation session ends. It travels with every clean-up request into the
// clean-up's log line; the clean-up does the same work for every reason.
enum class NemotronStreamingTermination {
    normalStop,
    cancel,
    startupFailure,
    runtimeFailure,
    meetingTakeover,
    shortStartAbort,
    ownerShutdown,
    staleAcquisition,
};

// The reason as the log field "termination", its value the case's name.
LogPublicField terminationField(NemotronStreamingTermination termination);

}  // namespace tandrel
