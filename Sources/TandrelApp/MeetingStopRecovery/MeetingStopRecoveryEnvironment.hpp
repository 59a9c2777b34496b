#pragma once

#include <filesystem>
#include <string>

#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"

namespace tandrel {

// What stop-job recovery needs of the application. Main thread only.
class MeetingStopRecoveryEnvironment {
public:
    virtual ~MeetingStopRecoveryEnvironment() = default;
    virtual bool isDatabaseAvailable() const = 0;
    virtual void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) = 0;
    // Refreshes the application state and the main window's.
    virtual void syncAppState() = 0;
};

// What stop-job recovery needs of transcription: one promoted file through the engine pinned when
// the meeting stopped.
class MeetingStopRecoveryTranscribing {
public:
    virtual ~MeetingStopRecoveryTranscribing() = default;
    // Whether the pinned language text is one the engine can be held to.
    virtual bool acceptsLanguage(const std::string& language) const = 0;
    // The file's transcript with the engine's artefacts removed; throws when it cannot transcribe.
    virtual Task<std::string> transcribe(std::filesystem::path file, BackendOption backend, std::string language) = 0;
};

}  // namespace tandrel
