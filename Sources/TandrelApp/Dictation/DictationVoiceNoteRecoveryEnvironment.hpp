#pragma once

#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"

namespace tandrel {

class DictationStore;

// What voice-note recovery needs of the dictation coordinator and the application around it.
// Main thread.
class DictationVoiceNoteRecoveryEnvironment {
public:
    virtual ~DictationVoiceNoteRecoveryEnvironment() = default;

    // The application's view of whether the library may be used now.
    virtual bool isDatabaseAvailable() const = 0;
    // AppController.requireDatabaseAvailable: logs "database_action_blocked" when it answers false.
    virtual bool requireDatabaseAvailable(DatabaseActionBoundary boundary) = 0;
    virtual DictationStore& dictationStore() = 0;
    // Marks the library unavailable and stops what depends on it.
    virtual void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) = 0;

    // The coordinator's output mode is `voiceNote`.
    virtual bool isVoiceNoteOutput() const = 0;
    // A streaming dictation session is running (being recorded or stopped).
    virtual bool isStreamingSessionRunning() const = 0;
};

}  // namespace tandrel
