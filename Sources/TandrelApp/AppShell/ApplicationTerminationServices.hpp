#pragma once

#include "Concurrency/Task.hpp"

namespace tandrel {

// What a quit needs of the services that own durable work. Each service implements its seam
// and is handed to the termination owner when it exists; a missing service has nothing to
// settle. Main thread only.

// The meeting recording coordinator: meeting capture, audio and library imports, cached live
// edits, save prompts and stop-job recovery.
class MeetingTerminationParticipant {
public:
    virtual ~MeetingTerminationParticipant() = default;
    // Pending save prompts are answered "save"; stop-job recovery admits no new pass.
    virtual void sealForApplicationTermination() = 0;
    // Stops a recording through its ordinary stop and waits for its stop pipeline; throws
    // ApplicationTerminationPreparationError (meetingDidNotSettle) or CancellationError.
    virtual Task<void> settleCaptureForApplicationTermination() = 0;
    // Awaits the audio import and cancels and joins library imports (importDidNotSettle).
    virtual Task<void> settleImportsForApplicationTermination() = 0;
    virtual Task<void> drainMeetingStopRecoveryForApplicationTermination() = 0;
    // Writes cached titles and notes (cachedMeetingEditDidNotPersist).
    virtual Task<void> checkpointCachedEditsForApplicationTermination() = 0;
    virtual bool hasSettledOwnersForApplicationTermination() const = 0;
    // After an abandoned quit: no import is left half-owned.
    virtual Task<void> settleImportsAfterApplicationTerminationAbort() = 0;
    virtual void reopenMeetingStopRecoveryAfterApplicationTerminationAbort() = 0;
    // After an abandoned quit: save questions are asked again.
    virtual void reopenSavePromptsAfterApplicationTerminationAbort() = 0;
};

// The dictation coordinator and its recorder graph.
class DictationTerminationParticipant {
public:
    virtual ~DictationTerminationParticipant() = default;
    // False while a voice note's audio or text would be lost by quitting now.
    virtual bool canTerminateApplicationSafely() const = 0;
    // Stops a dictation through its ordinary stop and waits for its transcription
    // (dictationDidNotSettle, CancellationError).
    virtual Task<void> settleCaptureForApplicationTermination() = 0;
    virtual Task<void> settleRecorderGraphForApplicationTermination() = 0;
    virtual bool hasSettledOwnersForApplicationTermination() const = 0;
    virtual void reopenRecorderGraphAfterApplicationTerminationAbort() = 0;
    // At the commit, before transcription shuts down: gives back the streaming engine, whose
    // lease would keep that shutdown waiting.
    virtual Task<void> shutdownStreaming() = 0;
};

// The user-facing entry services started with the operational subsystems: hotkeys, calendar
// and meeting monitoring, the local API.
class EntryServicesTerminationParticipant {
public:
    virtual ~EntryServicesTerminationParticipant() = default;
    virtual void stopForApplicationTermination() = 0;
    // Awaits the request and monitor work that was running when the services stopped.
    virtual Task<void> drainForApplicationTermination() = 0;
    virtual bool isSettledForApplicationTermination() const = 0;
    virtual void restartAfterApplicationTerminationAbort() = 0;
};

// Meeting detection: its monitor stops when admission is sealed, settles with the background work
// (its start and stop chain and the attribution helper process end), and starts again when an
// abandoned quit restarts the entry services.
class MeetingDetectionTerminationParticipant {
public:
    virtual ~MeetingDetectionTerminationParticipant() = default;
    // Stops the monitor; `withdrawPrompt` also takes down a presented prompt and the panel (the
    // last-resort seal, while the process ends, leaves the panel alone).
    virtual void sealForApplicationTermination(bool withdrawPrompt) = 0;
    virtual Task<void> settleForApplicationTermination() = 0;
    virtual bool isSettledForApplicationTermination() const = 0;
    virtual void restartAfterApplicationTerminationAbort() = 0;
};

// Transcription engines; true when every engine shut down cleanly.
class TranscriptionTerminationParticipant {
public:
    virtual ~TranscriptionTerminationParticipant() = default;
    virtual Task<bool> shutdownForApplicationTermination() = 0;
};

// The account sign-ins (the ChatGPT account): no new sign-in, sign-out or refresh is admitted once
// quitting seals admission, and the quit waits for the ones in flight.
class AccountTerminationParticipant {
public:
    virtual ~AccountTerminationParticipant() = default;
    virtual void invalidateAuthorizationAttemptForApplicationTermination() = 0;
    virtual Task<void> settleForApplicationTermination() = 0;
};

struct ApplicationTerminationServices {
    MeetingTerminationParticipant* meetings = nullptr;
    DictationTerminationParticipant* dictation = nullptr;
    EntryServicesTerminationParticipant* entryServices = nullptr;
    TranscriptionTerminationParticipant* transcription = nullptr;
    MeetingDetectionTerminationParticipant* meetingDetection = nullptr;
};

}  // namespace tandrel
