#pragma once

#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// The kind of work an entry point asks the library for; its token names it in the log.
enum class DatabaseActionBoundary {
    dictation,
    computerUse,
    meeting,
    quickNote,
    audioImport,
    retranscription,
    libraryMutation,
    speakerMutation,
    localAPI,
};

inline StaticText logToken(DatabaseActionBoundary boundary)
{
    switch (boundary) {
        case DatabaseActionBoundary::dictation: return "dictation";
        case DatabaseActionBoundary::computerUse: return "computer_use";
        case DatabaseActionBoundary::meeting: return "meeting";
        case DatabaseActionBoundary::quickNote: return "quick_note";
        case DatabaseActionBoundary::audioImport: return "audio_import";
        case DatabaseActionBoundary::retranscription: return "retranscription";
        case DatabaseActionBoundary::libraryMutation: return "library_mutation";
        case DatabaseActionBoundary::speakerMutation: return "speaker_mutation";
        case DatabaseActionBoundary::localAPI: return "local_api";
    }
    return "invalid_token";
}

}  // namespace tandrel
