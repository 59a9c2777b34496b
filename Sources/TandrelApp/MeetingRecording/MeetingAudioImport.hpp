#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Concurrency/Error.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelApp/LocalSpeechEngines/CohereTranscribeLanguage.hpp"
#include "TandrelApp/Templates/MeetingTemplateSnapshot.hpp"
#include "TandrelApp/Transcription/BackendOption.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

class DictationStore;
class TranscriptionCoordinator;

// The import's own failures, each with the sentence the user sees.
class AudioImportError : public Error {
public:
    static constexpr const char* kDomain = "AudioFileImportController.ImportError";
    enum class Case : std::int64_t { conversionFailed = 1, readError, unsupportedFormat, noAudioTracks };
    static AudioImportError conversionFailed(const std::string& message);
    static AudioImportError readError(const std::string& message);
    static AudioImportError unsupportedFormat();
    static AudioImportError noAudioTracks();
    Case importCase() const noexcept { return static_cast<Case>(code()); }

private:
    AudioImportError(Case importCase, std::string description);
};

// What the import needs of the live meeting coordinator and the application around it. Every
// member is called on the main executor and must be set, except didCommitMeeting; the
// coordinator fills them from its own state.
struct MeetingAudioImportHost {
    // Termination admission is sealed: no new import.
    std::function<bool()> isTerminationAdmissionSealed;
    // A meeting records, stops or starts: the start slot is taken.
    std::function<bool()> isMeetingRecordingBusy;
    // The application's library guard for a boundary (logs the refusal itself).
    std::function<bool(DatabaseActionBoundary)> requireDatabaseAvailable;
    // Marks the library unavailable with a reason.
    std::function<void(DatabaseUnavailableReasonCode)> transitionDatabaseUnavailable;
    // The downloaded meeting model to transcribe with, none when no model is downloaded.
    std::function<std::optional<BackendOption>()> meetingTranscriptionBackend;
    // The template new meetings are made with and the configured transcription language.
    std::function<MeetingTemplateSnapshot()> defaultTemplate;
    std::function<CohereTranscribeLanguage()> cohereLanguage;
    // The shared start slot (isStartingMeetingRecording).
    std::function<void(bool)> setStartingMeetingRecording;
    // The meeting start status line; none clears it (and the HUD's loading state).
    std::function<void(const std::optional<std::string>&)> updateMeetingStartStatus;
    // Process activity while the import runs.
    std::function<void()> beginMeetingActivity;
    std::function<void()> endMeetingActivity;
    std::function<void(const std::string& title, const std::string& message)> presentErrorAlert;
    std::function<void(std::int64_t meetingID)> showMeetingDocument;
    // The application's table of local API transcription jobs.
    std::function<std::map<std::string, LocalAPITranscribeJob>&()> localAPITranscribeJobs;
    // Publishes a local API event (a transcription job completed or failed).
    std::function<void(const LocalAPILifecycleEvent& event)> publishEvent;
    // The file panel of the menu path: the chosen file, none when dismissed.
    std::function<Task<std::optional<std::filesystem::path>>()> chooseAudioFile;
    // After a meeting row exists (the development build's completion signal).
    std::function<void(std::int64_t meetingID)> didCommitMeeting;
};

// Turns an audio or video file into a saved meeting: the one import session that may exist at a
// time, from admission to its single settlement. The file is decoded to a 16 kHz mono WAV,
// transcribed through the transcription coordinator, its recording is staged and published in
// the support directory's "meeting-recordings" folder and the meeting row inserted; nothing is
// saved when the session is cancelled or fails before the row exists. Main executor only.
class MeetingAudioImport {
public:
    static const std::set<std::string>& supportedExtensions();

    MeetingAudioImport(Executor& main, DictationStore& store, TranscriptionCoordinator& transcription,
                       std::filesystem::path recordingSupportDirectory, MeetingAudioImportHost host);
    ~MeetingAudioImport();
    MeetingAudioImport(const MeetingAudioImport&) = delete;
    MeetingAudioImport& operator=(const MeetingAudioImport&) = delete;

    // The three entry points: the import screen's button (asks for a file), a file dropped on the
    // meetings browser, and the local API's transcribe job, whose path is taken as the client sent
    // it and checked here; a finished job is "completed" or "failed".
    void importAudioFile();
    void importAudioFileFromURL(const std::filesystem::path& file);
    LocalAPITranscribeStartResult startAPITranscribeJob(const std::filesystem::path& path);

    void cancelAudioImportByUser();
    void cancelAudioImportForDatabaseOutage();

    bool hasOpenSession() const { return sessionID_.has_value(); }
    // The committed session's meeting, once its row exists.
    std::optional<std::int64_t> committedMeetingID() const;
    // The running session's task, for termination to await.
    std::optional<Task<void>> importTask() const { return task_; }

private:
    using Outcome = std::variant<std::int64_t, std::exception_ptr>;
    struct Converted {
        std::filesystem::path wav;
        double durationSeconds = 0;
    };

    void openSession(std::function<Task<void>(UUID)> body);
    Task<void> session(UUID sessionID, std::filesystem::path file, bool interactive);
    Task<void> menuSession(UUID sessionID);
    Task<std::int64_t> pipeline(UUID sessionID, std::filesystem::path file, std::string title);
    Task<std::int64_t> pipelineSteps(UUID sessionID, Converted converted, std::string title);
    std::int64_t commit(UUID sessionID, const Converted& converted, const std::string& title, const std::string& transcript,
                        const MeetingTemplateSnapshot& snapshot);
    void requireCommitBoundary(UUID sessionID) const;
    void requireLibrary() const;
    void progress(UUID sessionID, const std::string& text);
    bool settle(UUID sessionID, Outcome outcome, bool interactive);
    void finishAPITranscribeJob(const std::string& jobID, const Outcome& outcome);
    void cancelSession(std::exception_ptr error);

    Executor& main_;
    DictationStore& store_;
    TranscriptionCoordinator& transcription_;
    std::filesystem::path recordingSupportDirectory_;
    MeetingAudioImportHost host_;
    std::optional<UUID> sessionID_;
    std::optional<Task<void>> task_;
    std::optional<std::pair<UUID, std::int64_t>> committed_;
    // Late continuations of a destroyed import find this expired.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tandrel
