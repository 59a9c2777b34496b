#include "TandrelApp/MeetingRecording/MeetingAudioImport.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Sound/AudioFileDecoder.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;

AudioImportError::AudioImportError(Case importCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(importCase), std::move(description))
{
}
AudioImportError AudioImportError::conversionFailed(const std::string& message)
{
    return {Case::conversionFailed, "Could not convert the audio file. " + message};
}
AudioImportError AudioImportError::readError(const std::string& message)
{
    return {Case::readError, "Could not read the audio file. " + message};
}
AudioImportError AudioImportError::unsupportedFormat()
{
    return {Case::unsupportedFormat, "This audio file format is not supported."};
}
AudioImportError AudioImportError::noAudioTracks()
{
    return {Case::noAudioTracks, "The selected file does not contain any audio tracks."};
}

namespace {

constexpr const char* importFailedTitle = "Import Failed";
constexpr const char* noModelMessage = "Download a transcription model before importing audio files.";

std::string lowercaseExtension(const fs::path& file)
{
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

std::string errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

// A title as one file-name component: letters, digits, '-' and '_' kept, the rest '_'.
std::string fileNameComponent(const std::string& title)
{
    std::string component;
    for (const unsigned char c : title.substr(0, 60)) {
        component += std::isalnum(c) || c == '-' || c == '_' ? static_cast<char>(c) : '_';
    }
    return component.empty() ? "recording" : component;
}

std::string creationStamp(Date date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(date));
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
    return text;
}

void removeQuietly(const fs::path& file, StaticText failureEvent)
{
    std::error_code error;
    fs::remove(file, error);
    if (error) {
        Log::audioImport().publicError(failureEvent);
    }
}

// The pipeline's converted file: decoded off the main executor into a temporary 16 kHz WAV.
struct ConvertedAudio {
    fs::path wav;
    double durationSeconds = 0;
};

ConvertedAudio convertToWAV(const fs::path& source)
{
    platform::DecodedAudio decoded;
    try {
        decoded = platform::decodeAudioFile(source);
    } catch (const platform::AudioFileDecodeError& failure) {
        switch (failure.kind()) {
        case platform::AudioFileDecodeError::Kind::noAudioTrack: throw AudioImportError::noAudioTracks();
        case platform::AudioFileDecodeError::Kind::decodeFailed: throw AudioImportError::conversionFailed(failure.description());
        case platform::AudioFileDecodeError::Kind::notRegularFile:
        case platform::AudioFileDecodeError::Kind::unreadable: throw AudioImportError::readError(failure.description());
        }
        throw;
    }
    checkCancellation();
    if (decoded.samples.empty()) {
        throw AudioImportError::noAudioTracks();
    }
    ConvertedAudio converted;
    converted.wav = WavWriter::writeTemporaryWAV(decoded.samples, "tandrel-import");
    converted.durationSeconds = decoded.durationSeconds;
    if (!(converted.durationSeconds > 0) || !std::isfinite(converted.durationSeconds)) {
        std::error_code ignored;
        fs::remove(converted.wav, ignored);
        throw AudioImportError::readError("Invalid audio duration.");
    }
    return converted;
}

}  // namespace

const std::set<std::string>& MeetingAudioImport::supportedExtensions()
{
    static const std::set<std::string> extensions{"m4a", "mp4", "wav", "mp3"};
    return extensions;
}

MeetingAudioImport::MeetingAudioImport(Executor& main, DictationStore& store, TranscriptionCoordinator& transcription,
                                       fs::path recordingSupportDirectory, MeetingAudioImportHost host)
    : main_(main),
      store_(store),
      transcription_(transcription),
      recordingSupportDirectory_(std::move(recordingSupportDirectory)),
      host_(std::move(host))
{
}

MeetingAudioImport::~MeetingAudioImport()
{
    // The task holds this object; a task that outlives it must end at its next check.
    *alive_ = false;
    if (task_) {
        task_->cancel();
    }
}

std::optional<std::int64_t> MeetingAudioImport::committedMeetingID() const
{
    if (committed_ && sessionID_ && committed_->first == *sessionID_) {
        return committed_->second;
    }
    return std::nullopt;
}

void MeetingAudioImport::importAudioFile()
{
    if (host_.isTerminationAdmissionSealed() || !host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport) ||
        host_.isMeetingRecordingBusy() || hasOpenSession()) {
        return;
    }
    if (!host_.meetingTranscriptionBackend()) {
        host_.presentErrorAlert(importFailedTitle, noModelMessage);
        return;
    }
    openSession([this](UUID sessionID) { return menuSession(sessionID); });
}

void MeetingAudioImport::importAudioFileFromURL(const fs::path& file)
{
    if (host_.isTerminationAdmissionSealed() || !host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport) ||
        host_.isMeetingRecordingBusy() || hasOpenSession()) {
        return;
    }
    if (!supportedExtensions().contains(lowercaseExtension(file))) {
        host_.presentErrorAlert(importFailedTitle, AudioImportError::unsupportedFormat().description());
        return;
    }
    if (!host_.meetingTranscriptionBackend()) {
        host_.presentErrorAlert(importFailedTitle, noModelMessage);
        return;
    }
    openSession([this, file](UUID sessionID) { return session(sessionID, file, true); });
}

LocalAPITranscribeStartResult MeetingAudioImport::startAPITranscribeJob(const fs::path& path)
{
    using Result = LocalAPITranscribeStartResult;
    if (host_.isTerminationAdmissionSealed()) {
        return {Result::Conflict{"application termination is in progress"}};
    }
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::localAPI)) {
        return {Result::Failed{"database unavailable"}};
    }
    if (host_.isMeetingRecordingBusy() || hasOpenSession()) {
        return {Result::Conflict{"a recording or import is already in progress"}};
    }
    // The path comes from another program: only an existing regular file is taken (a FIFO would
    // hold the decoder, a folder is no audio), named by its resolved path, whose extension counts.
    std::error_code error;
    const fs::path file = fs::canonical(path, error);
    if (error || !fs::is_regular_file(file, error) || error) {
        return {Result::Invalid{"no file at path"}};
    }
    if (!supportedExtensions().contains(lowercaseExtension(file))) {
        return {Result::Invalid{"unsupported audio format — use m4a, mp4, wav, or mp3"}};
    }
    if (!host_.meetingTranscriptionBackend()) {
        return {Result::Invalid{"no transcription model downloaded"}};
    }
    LocalAPITranscribeJob job;
    openSession([this, path, file, &job](UUID sessionID) {
        job.jobID = sessionID.lowercaseText();
        job.status = "running";
        job.path = path.string();
        job.createdAt = iso8601Text(std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()));
        host_.localAPITranscribeJobs()[job.jobID] = job;
        return session(sessionID, file, false);
    });
    return {Result::Ok{job}};
}

void MeetingAudioImport::openSession(std::function<Task<void>(UUID)> body)
{
    host_.setStartingMeetingRecording(true);
    const UUID sessionID = UUID::random();
    committed_.reset();
    sessionID_ = sessionID;
    task_ = body(sessionID);
    task_->startDetached(main_);
}

Task<void> MeetingAudioImport::menuSession(UUID sessionID)
{
    const std::weak_ptr<bool> alive = alive_;
    const auto chosen = co_await host_.chooseAudioFile();
    if (alive.expired() || !*alive.lock()) {
        co_return;
    }
    if (!chosen) {
        settle(sessionID, std::make_exception_ptr(CancellationError()), false);
        co_return;
    }
    co_await session(sessionID, *chosen, true);
}

Task<void> MeetingAudioImport::session(UUID sessionID, fs::path file, bool interactive)
{
    if (sessionID_ != sessionID) {
        co_return;
    }
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport)) {
        settle(sessionID, std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed)),
               interactive);
        co_return;
    }
    // Linux file names are bytes; a name that is not UTF-8 still titles the meeting, with U+FFFD
    // for what cannot be read, and the file itself is read by its real name.
    std::string title = decodedUTF8ReplacingInvalid(file.stem().string());
    if (title.empty()) {
        title = "Imported Recording";
    }
    progress(sessionID, "Importing audio file...");
    host_.beginMeetingActivity();

    const std::weak_ptr<bool> alive = alive_;
    Outcome outcome;
    try {
        outcome = co_await pipeline(sessionID, file, title);
    } catch (const CancellationError&) {
        outcome = std::make_exception_ptr(CancellationError());
    } catch (...) {
        outcome = std::current_exception();
    }
    if (alive.expired() || !*alive.lock()) {
        co_return;
    }
    settle(sessionID, std::move(outcome), interactive);
}

void MeetingAudioImport::progress(UUID sessionID, const std::string& text)
{
    // Texts of a settled session are dropped.
    if (sessionID_ == sessionID && task_) {
        host_.updateMeetingStartStatus(text);
    }
}

void MeetingAudioImport::requireLibrary() const
{
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport)) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
    }
}

Task<std::int64_t> MeetingAudioImport::pipeline(UUID sessionID, fs::path file, std::string title)
{
    const std::weak_ptr<bool> alive = alive_;
    progress(sessionID, "Converting audio file...");
    if (!supportedExtensions().contains(lowercaseExtension(file))) {
        throw AudioImportError::unsupportedFormat();
    }
    checkCancellation();
    co_await BackgroundPool::shared().schedule();
    std::optional<ConvertedAudio> converted;
    std::exception_ptr conversionError;
    try {
        converted = convertToWAV(file);
    } catch (...) {
        conversionError = std::current_exception();
    }
    co_await main_.schedule();
    if (conversionError) {
        std::rethrow_exception(conversionError);
    }
    if (alive.expired() || !*alive.lock()) {
        std::error_code ignored;
        fs::remove(converted->wav, ignored);
        throw CancellationError();
    }

    // From here every way out removes the temporary WAV; the meeting keeps its own copy.
    std::exception_ptr failure;
    std::int64_t meetingID = 0;
    Converted steps;
    steps.wav = converted->wav;
    steps.durationSeconds = converted->durationSeconds;
    try {
        meetingID = co_await pipelineSteps(sessionID, steps, title);
    } catch (...) {
        failure = std::current_exception();
    }
    std::error_code ignored;
    fs::remove(converted->wav, ignored);
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return meetingID;
}

Task<std::int64_t> MeetingAudioImport::pipelineSteps(UUID sessionID, Converted converted, std::string title)
{
    const std::weak_ptr<bool> alive = alive_;
    const auto stillHere = [&] {
        if (alive.expired() || !*alive.lock()) {
            throw CancellationError();
        }
    };
    checkCancellation();
    requireLibrary();
    const std::optional<BackendOption> backend = host_.meetingTranscriptionBackend();
    if (!backend) {
        throw AudioImportError::readError(noModelMessage);
    }
    const MeetingTemplateSnapshot snapshot = host_.defaultTemplate();
    const CohereTranscribeLanguage language = host_.cohereLanguage();

    progress(sessionID, "Loading transcription model...");
    co_await transcription_.asrLifecycle().preload(*backend);
    stillHere();
    checkCancellation();
    requireLibrary();

    progress(sessionID, "Transcribing audio...");
    const SpeechTranscriptionResult result = co_await transcription_.transcribeMeeting(converted.wav, *backend, language);
    stillHere();
    std::string transcript = result.text;
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    transcript.erase(transcript.begin(), std::find_if_not(transcript.begin(), transcript.end(), isSpace));
    transcript.erase(std::find_if_not(transcript.rbegin(), transcript.rend(), isSpace).base(), transcript.end());
    if (transcript.empty()) {
        throw AudioImportError::readError("No speech was transcribed from the selected audio file.");
    }
    checkCancellation();
    requireLibrary();

    progress(sessionID, "Saving...");
    requireCommitBoundary(sessionID);
    co_return commit(sessionID, converted, title, transcript, snapshot);
}

void MeetingAudioImport::requireCommitBoundary(UUID sessionID) const
{
    if (sessionID_ != sessionID) {
        throw CancellationError();
    }
    checkCancellation();
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport)) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
    }
}

// Stages the recording next to its destination, publishes it without replacing anything, and
// inserts the meeting row; boundary checks between the steps undo what was done so far. Runs in
// one main-executor turn, so nothing can settle the session between the last check and the insert.
std::int64_t MeetingAudioImport::commit(UUID sessionID, const Converted& converted, const std::string& title,
                                        const std::string& transcript, const MeetingTemplateSnapshot& snapshot)
{
    const Date endTime = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    const Date startTime = endTime - std::chrono::duration<double>(converted.durationSeconds);

    const fs::path folder = recordingSupportDirectory_ / "meeting-recordings";
    fs::create_directories(recordingSupportDirectory_);
    platform::Files::makeFolder(folder, 0700);
    const std::string name = creationStamp(endTime) + "-" + fileNameComponent(title) + "-" + sessionID.lowercaseText() + ".wav";
    const fs::path destination = folder / name;
    const fs::path staging = folder / ("." + name + ".promoting");
    fs::copy_file(converted.wav, staging, fs::copy_options::none);
    fs::permissions(staging, fs::perms::owner_read | fs::perms::owner_write);

    try {
        requireCommitBoundary(sessionID);
    } catch (...) {
        removeQuietly(staging, "failed_to_discard_import_recording_staging");
        throw;
    }
    try {
        platform::Files::renameNoReplace(staging, destination);
        platform::Files::syncFolder(folder);
    } catch (...) {
        removeQuietly(staging, "failed_to_discard_import_recording_staging");
        throw;
    }
    try {
        requireCommitBoundary(sessionID);
    } catch (...) {
        removeQuietly(destination, "failed_to_rollback_unowned_import_recording");
        throw;
    }

    MeetingWriteValues values;
    values.title = title;
    values.startTime = startTime;
    values.endTime = endTime;
    values.rawTranscript = transcript;
    values.savedRecordingPath = destination.string();
    values.selectedTemplateID = snapshot.id;
    values.selectedTemplateName = snapshot.name;
    values.selectedTemplateKind = snapshot.kind;
    values.selectedTemplatePrompt = snapshot.prompt;
    std::int64_t meetingID = 0;
    try {
        meetingID = store_.insertMeeting(values, MeetingSource::audioImport, MeetingMediaDeletionSnapshot::empty());
    } catch (const std::exception& failure) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(failure, DatabaseFailureContext::write)) {
            // The library may hold the row after all; the recording stays for it.
            host_.transitionDatabaseUnavailable(*reason);
            throw DatabaseUnavailableError(*reason);
        }
        removeQuietly(destination, "failed_to_rollback_unowned_import_recording");
        throw;
    }
    committed_ = std::make_pair(sessionID, meetingID);
    if (host_.didCommitMeeting) {
        host_.didCommitMeeting(meetingID);
    }
    return meetingID;
}

bool MeetingAudioImport::settle(UUID sessionID, Outcome outcome, bool interactive)
{
    if (sessionID_ != sessionID) {
        return false;
    }
    if (auto* failure = std::get_if<std::exception_ptr>(&outcome); failure && !isCancellationError(*failure)) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(*failure, DatabaseFailureContext::write)) {
            host_.transitionDatabaseUnavailable(*reason);
            *failure = std::make_exception_ptr(DatabaseUnavailableError(*reason));
            // The transition's outage handling may have settled this session meanwhile.
            if (sessionID_ != sessionID) {
                return false;
            }
        }
    }
    task_.reset();
    sessionID_.reset();
    if (committed_ && committed_->first == sessionID) {
        committed_.reset();
    }
    host_.setStartingMeetingRecording(false);
    host_.updateMeetingStartStatus(std::nullopt);
    host_.endMeetingActivity();

    if (const auto* meetingID = std::get_if<std::int64_t>(&outcome)) {
        if (interactive) {
            host_.showMeetingDocument(*meetingID);
        }
    } else if (interactive) {
        const auto& failure = std::get<std::exception_ptr>(outcome);
        if (!isCancellationError(failure)) {
            host_.presentErrorAlert(importFailedTitle, errorText(failure));
        }
    }
    const std::string jobID = sessionID.lowercaseText();
    if (host_.localAPITranscribeJobs().contains(jobID)) {
        finishAPITranscribeJob(jobID, outcome);
    }
    return true;
}

void MeetingAudioImport::finishAPITranscribeJob(const std::string& jobID, const Outcome& outcome)
{
    auto& jobs = host_.localAPITranscribeJobs();
    const auto found = jobs.find(jobID);
    if (found == jobs.end()) {
        return;
    }
    LocalAPITranscribeJob job = found->second;
    job.meetingID.reset();
    job.error.reset();
    const auto fail = [&](const std::string& error) {
        job.status = "failed";
        job.error = error;
        jobs[jobID] = job;
        host_.publishEvent({LocalAPILifecycleEvent::TranscribeFailed{jobID, error}});
    };
    if (const auto* failure = std::get_if<std::exception_ptr>(&outcome)) {
        if (isCancellationError(*failure)) {
            fail("canceled");
            return;
        }
        try {
            std::rethrow_exception(*failure);
        } catch (const DatabaseUnavailableError&) {
            fail("database unavailable");
        } catch (...) {
            fail(errorText(*failure));
        }
        return;
    }
    const std::int64_t meetingID = std::get<std::int64_t>(outcome);
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::audioImport)) {
        fail("database unavailable");
        return;
    }
    std::optional<MeetingRecord> meeting;
    try {
        meeting = store_.meeting(meetingID);
    } catch (const std::exception& readFailure) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(readFailure, DatabaseFailureContext::read)) {
            host_.transitionDatabaseUnavailable(*reason);
        }
        fail("database unavailable");
        return;
    }
    job.status = "completed";
    job.meetingID = meetingID;
    jobs[jobID] = job;
    host_.publishEvent({LocalAPILifecycleEvent::TranscribeCompleted{jobID, meetingID, meeting ? meeting->title : std::string()}});
}

void MeetingAudioImport::cancelSession(std::exception_ptr error)
{
    if (!sessionID_ || (committed_ && committed_->first == *sessionID_)) {
        return;  // a committed import runs to its end
    }
    if (task_) {
        task_->cancel();
    }
    settle(*sessionID_, std::move(error), false);
}

void MeetingAudioImport::cancelAudioImportByUser() { cancelSession(std::make_exception_ptr(CancellationError())); }

void MeetingAudioImport::cancelAudioImportForDatabaseOutage()
{
    cancelSession(std::make_exception_ptr(DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed)));
}

}  // namespace tandrel
