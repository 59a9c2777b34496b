// The standard stop: the recording's file is transcribed, stored in the library and pasted.
#include <algorithm>
#include <system_error>
#include <unistd.h>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/Dictation/DictationAudioCleanup.hpp"
#include "TandrelApp/Dictation/DictationCoordinator.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::string trimmed(const std::string& text)
{
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

CohereTranscribeLanguage cohereLanguage(const std::string& configured)
{
    std::string code = trimmed(configured);
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return cohereTranscribeLanguageFromRawValue(code).value_or(CohereTranscribeLanguage::english);
}

}  // namespace

void DictationCoordinator::resetToIdle()
{
    resetOutputMode();
    setState(DictationState::idle);
    app_.resumeMeetingPrompts();
}

std::optional<std::filesystem::path> DictationCoordinator::retainAudio(const std::filesystem::path& wavURL)
{
    // The temporary area is swept after seven days: audio the library could not take moves out of
    // it, into the recovery folder, so that it is kept rather than silently collected.
    namespace fs = std::filesystem;
    const fs::path directory = app_.retainedAudioDirectory();
    std::error_code error;
    fs::create_directories(directory, error);
    fs::permissions(directory, fs::perms::owner_all, error);
    const fs::path target = directory / (UUID::random().lowercaseText() + ".wav");
    fs::rename(wavURL, target, error);
    if (error) {
        // Another file system: copy, make it durable, then drop the original.
        std::error_code copyError;
        fs::copy_file(wavURL, target, copyError);
        if (copyError) {
            Log::app().publicError("dictation_audio_retention_failed");
            return std::nullopt;
        }
        deleteQuietly(wavURL);
    }
    try {
        VoiceNoteRecoveryStore::syncDirectory(directory, geteuid());
    } catch (const std::exception&) {
        Log::app().publicError("dictation_audio_retention_sync_failed");
    }
    Log::app().publicNotice("dictation_audio_retained");
    return target;
}

void DictationCoordinator::finishStandardStop(std::optional<std::filesystem::path> wavURL, Date startedAt)
{
    markLatency("stop_finished");
    if (!wavURL) {
        Log::app().publicNotice("stop_without_wav");
        resetToIdle();
        markLatency("stop_without_wav");
        closeLatencyTrace();
        syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::stopWithoutWav));
        return;
    }
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation)) {
        resetToIdle();
        retainAudio(*wavURL);
        app_.showWarning(libraryUnavailableWarning, "!", warningSeconds);
        markLatency("database_unavailable_audio_retained");
        closeLatencyTrace();
        syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionFailed));
        return;
    }
    const double duration = std::max(0.0, (now_() - startedAt).count());
    // Instants are seconds in a double: a span of exactly the minimum may come out a few
    // hundred nanoseconds short of it, and is still transcribed.
    if (duration < shortestTranscribedRecordingSeconds - 1e-6) {
        Log::app().publicNotice("discarded_short_recording");
        deleteQuietly(*wavURL);
        resetToIdle();
        markLatency("short_recording");
        closeLatencyTrace();
        syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::shortRecording));
        return;
    }
    setState(DictationState::transcribing);
    markLatency("ready_for_transcription");
    closeLatencyTrace();
    syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::dictationStop));

    StopValues values{*wavURL,
                      app_.selectedBackend(),
                      cohereLanguage(app_.config().cohereLanguage),
                      capturedContext_ ? std::optional(DictationContextCapture::formatForPrompt(*capturedContext_)) : std::nullopt,
                      capturedContext_ ? DictationContextCapture::formatForStorage(*capturedContext_) : "",
                      duration,
                      startedAt,
                      currentOutputMode_};
    const UUID taskID = UUID::random();
    const Task<void> task = transcribe(weak_from_this(), taskID, std::move(values));
    activeTranscriptionTasks_.emplace(taskID, task);
    task.startDetached(app_.mainExecutor());
}

Task<void> DictationCoordinator::transcribe(std::weak_ptr<DictationCoordinator> weak, UUID taskID, StopValues values)
{
    if (weak.expired()) {
        co_return;
    }
    bool deleteAudio = true;
    bool explainsFailure = false;
    std::exception_ptr failure;
    try {
        std::shared_ptr<TranscriptionCoordinator> transcriber;
        bool postProcessorReady = false;
        std::vector<nlohmann::json> customWords;
        {
            const auto self = weak.lock();
            if (!self) {
                co_return;
            }
            if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation)) {
                deleteAudio = false;
                throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::readFailed);
            }
            transcriber = self->app_.transcriptionCoordinator();
            postProcessorReady = self->app_.isPostProcessorReady();
            customWords = self->app_.serializedCustomWords();
        }
        const SpeechTranscriptionResult result = co_await transcriber->transcribeDictation(
            values.audio, values.backend, values.cohereLanguage, postProcessorReady, customWords, values.promptContext);
        const auto self = weak.lock();
        if (!self) {
            co_return;  // nothing left to deliver to; the file stays with the temporary area
        }
        checkCancellation();
        if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation)) {
            deleteAudio = false;
            throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
        }
        const std::string text = trimmed(result.text);
        if (!self->app_.config().lanternClockUnlocked) {
            self->app_.checkLanternClockActivation(text);
        }
        if (text.empty()) {
            self->app_.showWarning(nothingHeardWarning, "", warningSeconds);
            self->resetToIdle();
            self->syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionComplete));
        } else {
            if (!self->app_.requireDatabaseAvailable(DatabaseActionBoundary::dictation) ||
                !self->app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
                deleteAudio = false;
                throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
            }
            try {
                self->app_.dictationStore().insertDictation(text, values.duration, values.storageContext, "dictation",
                                                            values.startedAt, self->now_());
            } catch (const std::exception& insertError) {
                Log::app().publicError("store_write_failed");
                if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(insertError, DatabaseFailureContext::write)) {
                    self->app_.transitionDatabaseUnavailable(*reason);
                }
                deleteAudio = false;
                throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
            }
            self->deliver(text, values.outputMode);
            self->capturedContext_.reset();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    const auto self = weak.lock();
    if (failure && self) {
        if (!self->app_.isDatabaseAvailable()) {
            deleteAudio = false;
        }
        bool cancelled = false;
        bool libraryUnavailable = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const DatabaseUnavailableError&) {
            libraryUnavailable = true;
        } catch (...) {
        }
        if (cancelled) {
            Log::app().publicNotice("test_dictation_cancelled");
            self->resetToIdle();
            self->syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionCancelled));
        } else if (libraryUnavailable) {
            Log::app().publicError("transcription_failed");
            self->resetToIdle();
            self->app_.showWarning(libraryUnavailableWarning, "!", warningSeconds);
            self->syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionFailed));
        } else {
            // What was said is kept, so that nothing is lost to an engine that could not run.
            Log::app().publicError("transcription_failed");
            self->resetToIdle();
            deleteAudio = false;
            explainsFailure = true;
        }
    }
    std::optional<std::filesystem::path> kept;
    if (deleteAudio) {
        deleteQuietly(values.audio);
    } else if (self) {
        kept = self->retainAudio(values.audio);
    }
    if (explainsFailure) {
        const std::optional<std::string> missingModel = self->app_.missingSpeechModelMessage();
        self->app_.showFailure(missingModel ? speechModelMissingWarning : transcriptionFailedWarning,
                               (missingModel ? *missingModel + " " : std::string()) +
                                   (kept ? "The recording is kept in " + kept->parent_path().string() + "."
                                         : std::string("The recording could not be kept.")));
        self->syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionFailed));
    }
    if (self) {
        self->activeTranscriptionTasks_.erase(taskID);
    }
}

void DictationCoordinator::deliver(const std::string& text, DictationOutputMode outputMode)
{
    app_.refreshAfterDictationStored();
    if (outputMode == DictationOutputMode::paste) {
        app_.paste(text);
    }
    resetToIdle();
    syncRecorderWarmup(DictationWarmupIntent::postDictation(PostDictationTrigger::transcriptionComplete));
}

}  // namespace tandrel
