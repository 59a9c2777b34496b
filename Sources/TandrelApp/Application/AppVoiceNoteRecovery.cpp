#include "TandrelApp/Application/AppVoiceNoteRecovery.hpp"

#include <unistd.h>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"

namespace tandrel {

AppVoiceNoteRecovery::AppVoiceNoteRecovery(AppController& controller)
    : controller_(controller),
      store_(controller.supportDirectory(), TemporaryArtifactManager::applicationShared().ownedArtifactRoot(), ::geteuid()),
      recovery_(store_, *this, DictationVoiceNoteRecovery::defaultKeptAudioDirectory(store_))
{
}

bool AppVoiceNoteRecovery::isDatabaseAvailable() const { return controller_.appState().databaseAvailability().isAvailable(); }

bool AppVoiceNoteRecovery::requireDatabaseAvailable(DatabaseActionBoundary boundary)
{
    return controller_.requireDatabaseAvailable(boundary);
}

DictationStore& AppVoiceNoteRecovery::dictationStore() { return controller_.dictationStore(); }

void AppVoiceNoteRecovery::transitionDatabaseUnavailable(DatabaseUnavailableReasonCode reason)
{
    controller_.transitionDatabaseUnavailable(reason);
}

bool AppVoiceNoteRecovery::isVoiceNoteOutput() const
{
    return controller_.dictation_ && controller_.dictation_->currentOutputMode() == DictationOutputMode::voiceNote;
}

bool AppVoiceNoteRecovery::isStreamingSessionRunning() const
{
    return controller_.dictation_ && controller_.dictation_->isNemotronStreaming();
}

}  // namespace tandrel
