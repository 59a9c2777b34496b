#pragma once

#include <set>
#include <string>

#include "TandrelApp/Dictation/DictationVoiceNoteRecovery.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"

namespace tandrel {

class AppController;

// The application's streaming voice-note recovery: the store in the support folder, over the
// temporary artifacts' owned folder, with the controller as its view of the library and of
// dictation. Main thread.
class AppVoiceNoteRecovery final : public DictationVoiceNoteRecoveryEnvironment {
public:
    explicit AppVoiceNoteRecovery(AppController& controller);

    DictationVoiceNoteRecovery& recovery() { return recovery_; }

    bool isDatabaseAvailable() const override;
    bool requireDatabaseAvailable(DatabaseActionBoundary boundary) override;
    DictationStore& dictationStore() override;
    void transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason) override;
    bool isVoiceNoteOutput() const override;
    bool isStreamingSessionRunning() const override;

private:
    AppController& controller_;
    VoiceNoteRecoveryStore store_;
    DictationVoiceNoteRecovery recovery_;
};

}  // namespace tandrel
