#include "TandrelApp/EchoCancellation/MeetingSessionDiagnostics.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <set>
#include <system_error>

#include "TandrelApp/EchoCancellation/MeetingAecDelayEstimator.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using namespace meeting_diagnostics;

namespace {

constexpr std::int64_t wavHeaderBytes = 44;

bool isHidden(const fs::path& entry) { return entry.filename().string().starts_with("."); }

std::string headerBytes(std::int64_t dataSize) {
    const auto header = WavWriter::header(static_cast<std::uint32_t>(std::clamp<std::int64_t>(dataSize, 0, 4294967295)));
    return {header.begin(), header.end()};
}

void removeQuietly(const fs::path& directory) {
    std::error_code error;
    fs::remove_all(directory, error);
}

}  // namespace

MeetingSessionDiagnostics::Settings MeetingSessionDiagnostics::Settings::current() {
    Settings settings;
    settings.supportDirectory = AppPaths::defaultSupportDirectoryURL(AppIdentity::current().supportDirectoryName());
    settings.channel = currentAppDistributionChannel();
    if (const char* value = std::getenv("TANDREL_ENABLE_MEETING_DIAGNOSTICS")) {
        settings.environmentValue = value;
    }
    return settings;
}

bool MeetingSessionDiagnostics::isTruthy(const std::optional<std::string>& value) {
    if (!value) {
        return false;
    }
    std::string text = *value;
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), blank));
    text.erase(std::find_if_not(text.rbegin(), text.rend(), blank).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "1" || text == "true" || text == "yes";
}

MeetingSessionDiagnostics::MeetingSessionDiagnostics(const std::string&, Date, Settings settings)
    : settings_(std::move(settings)),
      log_(settings_.diagnosticLog != nullptr ? *settings_.diagnosticLog : Log::meetingDiagnostics()) {
    if (settings_.channel == AppDistributionChannel::production || !isTruthy(settings_.environmentValue)) {
        return;
    }
    std::error_code error;
    const bool marker = fs::symlink_status(settings_.supportDirectory / "MeetingDiagnostics.enabled", error).type() !=
                        fs::file_type::not_found && !error;
    enabled_ = marker;
    captureActive_ = marker;
    if (!enabled_) {
        return;
    }
    const fs::path root = settings_.supportDirectory / "MeetingDiagnostics";
    const fs::path run = root / ("run-" + UUID::random().lowercaseText());
    bool runCreated = false;
    try {
        DiagnosticArtifactSecurity::ensureDirectory(root, ::geteuid(), true, settings_.backupExcluder);
        DiagnosticArtifactSecurity::ensureDirectory(run, ::geteuid(), true, settings_.backupExcluder);
        runCreated = true;
        pruneOldRuns(root, run, settings_.maximumDiagnosticRuns, settings_.maximumDiagnosticBytes);
        const fs::path cleaned = run / "cleaned-mic-aec.wav";
        auto file = std::make_unique<BoundedDiagnosticFile>(cleaned, runPolicy(), ::geteuid(), settings_.backupExcluder);
        if (directoryByteSize(root) + wavHeaderBytes > settings_.maximumDiagnosticBytes) {
            throw DiagnosticArtifactError(DiagnosticArtifactError::Case::capacityExceeded);
        }
        file->append(headerBytes(0));
        diagnosticsRoot_ = root;
        outputDirectory_ = run;
        cleanedMicURL_ = cleaned;
        cleanedMicFile_ = std::move(file);
        log_.publicNotice("sensitive_capture_enabled");
    } catch (const std::exception&) {
        if (runCreated) {
            removeQuietly(run);
        }
        captureActive_ = false;
        log_.publicError("failed_to_create_diagnostics_directory");
    }
}

DiagnosticArtifactPolicy MeetingSessionDiagnostics::runPolicy() const {
    return {settings_.maximumDiagnosticBytes, DiagnosticArtifactPolicy::Reject{}, true};
}

std::int64_t MeetingSessionDiagnostics::directoryByteSize(const fs::path& directory) {
    std::error_code error;
    fs::recursive_directory_iterator entries(directory, fs::directory_options::none, error);
    if (error) {
        return 0;
    }
    std::int64_t total = 0;
    for (; entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (error) {
            break;
        }
        if (isHidden(entries->path())) {
            if (entries->is_directory(error)) {
                entries.disable_recursion_pending();
            }
            continue;
        }
        std::error_code entryError;
        if (entries->is_regular_file(entryError) && !entryError) {
            const auto size = entries->file_size(entryError);
            total += entryError ? 0 : static_cast<std::int64_t>(size);
        }
    }
    return total;
}

void MeetingSessionDiagnostics::pruneOldRuns(const fs::path& root, const fs::path& preserving, std::int64_t maximumRuns,
                                             std::int64_t maximumBytes) {
    struct DiagnosticRun {
        fs::path url;
        fs::file_time_type modifiedAt;
        std::int64_t byteSize;
    };
    std::error_code error;
    fs::directory_iterator entries(root, error);
    if (error) {
        return;
    }
    std::vector<DiagnosticRun> runs;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) {
            return;
        }
        const fs::path entry = entries->path();
        std::error_code entryError;
        if (isHidden(entry) || entry.lexically_normal() == preserving.lexically_normal() ||
            !fs::is_directory(fs::symlink_status(entry, entryError)) || entryError) {
            continue;
        }
        auto modified = fs::last_write_time(entry, entryError);
        if (entryError) {
            modified = fs::file_time_type::min();
        }
        runs.push_back({entry, modified, directoryByteSize(entry)});
    }
    std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.modifiedAt > b.modifiedAt; });
    std::int64_t kept = 1;
    std::int64_t total = directoryByteSize(preserving);
    for (const auto& run : runs) {
        if (kept < maximumRuns && total + run.byteSize <= maximumBytes) {
            ++kept;
            total += run.byteSize;
        } else {
            removeQuietly(run.url);
        }
    }
}

bool MeetingSessionDiagnostics::captureIsActive() {
    std::lock_guard lock(captureStateLock_);
    return captureActive_;
}

void MeetingSessionDiagnostics::removeRun() {
    if (outputDirectory_) {
        removeQuietly(*outputDirectory_);
    }
}

bool MeetingSessionDiagnostics::writeWithinCapacity(std::int64_t additionalBytes, const std::function<void()>& operation) {
    std::unique_lock lock(captureStateLock_);
    if (!captureActive_ || !diagnosticsRoot_ || !outputDirectory_) {
        return false;
    }
    const std::int64_t budget = settings_.maximumDiagnosticBytes;
    const std::int64_t used = directoryByteSize(*diagnosticsRoot_);
    if (additionalBytes < 0 || additionalBytes > budget || used > budget - additionalBytes) {
        captureActive_ = false;
        lock.unlock();
        removeRun();
        log_.publicError("capture_disabled_capacity_exceeded",
                         {LogPublicField::bytes("additional_bytes", std::max<std::int64_t>(0, additionalBytes))});
        return false;
    }
    try {
        operation();
    } catch (const std::exception&) {
        captureActive_ = false;
        lock.unlock();
        removeRun();
        log_.publicError("capture_disabled_artifact_write_failed");
        return false;
    }
    if (directoryByteSize(*diagnosticsRoot_) <= budget) {
        return true;
    }
    captureActive_ = false;
    lock.unlock();
    removeRun();
    log_.publicError("capture_disabled_capacity_exceeded");
    return false;
}

bool MeetingSessionDiagnostics::validateFinalCapacity() {
    std::unique_lock lock(captureStateLock_);
    if (!captureActive_ || !diagnosticsRoot_ || !outputDirectory_) {
        return false;
    }
    if (directoryByteSize(*diagnosticsRoot_) <= settings_.maximumDiagnosticBytes) {
        return true;
    }
    captureActive_ = false;
    lock.unlock();
    removeRun();
    log_.publicError("capture_disabled_capacity_exceeded");
    return false;
}

void MeetingSessionDiagnostics::disableCaptureAndDeleteRun(StaticText event) {
    bool wasActive = false;
    {
        std::lock_guard lock(captureStateLock_);
        wasActive = captureActive_;
        captureActive_ = false;
    }
    removeRun();
    if (wasActive) {
        log_.publicError(event);
    }
}

void MeetingSessionDiagnostics::appendCleanedMicSamples(std::span<const std::int16_t> samples) {
    if (!enabled_ || samples.empty() || !cleanedMicFile_) {
        return;
    }
    std::string bytes(samples.size() * 2, '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(value & 0xff);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    std::lock_guard state(cleanedMicLock_);
    if (cleanedMic_.isClosed) {
        return;
    }
    if (writeWithinCapacity(static_cast<std::int64_t>(bytes.size()), [&] { cleanedMicFile_->append(bytes); })) {
        cleanedMic_.bytesWritten += static_cast<std::int64_t>(bytes.size());
        cleanedMic_.stats.addInt16(samples);
    }
}

std::optional<AudioSampleStatsSnapshot> MeetingSessionDiagnostics::finalizeCleanedMic() {
    if (!cleanedMicURL_) {
        return std::nullopt;
    }
    CleanedMicState copied;
    {
        std::lock_guard state(cleanedMicLock_);
        cleanedMic_.isClosed = true;
        copied = cleanedMic_;
    }
    try {
        DiagnosticArtifactSecurity::overwritePrefix(headerBytes(copied.bytesWritten), *cleanedMicURL_, ::geteuid(), true,
                                                    settings_.backupExcluder);
    } catch (const std::exception&) {
        disableCaptureAndDeleteRun("capture_disabled_file_validation");
        return std::nullopt;
    }
    return copied.stats.snapshot();
}

std::optional<AudioSampleStatsSnapshot> MeetingSessionDiagnostics::copyAudioFileAndMeasure(
    const std::optional<fs::path>& from, const fs::path& to) {
    std::error_code error;
    if (!from || fs::symlink_status(*from, error).type() == fs::file_type::not_found) {
        return std::nullopt;
    }
    std::optional<std::int64_t> size;
    try {
        size = DiagnosticArtifactSecurity::fileSizeIfPresent(*from, ::geteuid());
    } catch (const std::exception&) {
        disableCaptureAndDeleteRun("capture_disabled_copy_failed");
        return std::nullopt;
    }
    if (!writeWithinCapacity(size.value_or(0), [&] {
            DiagnosticArtifactSecurity::copyRegularFile(*from, to, ::geteuid(), true, settings_.backupExcluder);
        })) {
        return std::nullopt;
    }
    return measureInt16Wav(to);
}

bool MeetingSessionDiagnostics::writeText(const std::string& text, const fs::path& to) {
    BoundedDiagnosticFile file(to, runPolicy(), ::geteuid(), settings_.backupExcluder);
    return writeWithinCapacity(static_cast<std::int64_t>(text.size()), [&] {
        if (!text.empty()) {
            file.append(text);
        } else {
            DiagnosticArtifactSecurity::atomicReplace("", to, ::geteuid(), true, settings_.backupExcluder);
        }
    });
}

void MeetingSessionDiagnostics::writeFinalReport(const FinalReport& report) {
    if (!enabled_ || !captureIsActive() || !outputDirectory_) {
        return;
    }
    const fs::path run = *outputDirectory_;
    const auto cleaned = finalizeCleanedMic();
    const auto rawMic = copyAudioFileAndMeasure(report.rawMicURL, run / "raw-mic-full-session.wav");
    const auto systemAudio = copyAudioFileAndMeasure(report.systemAudioURL, run / "system-audio.wav");
    if (!captureIsActive()) {
        return;
    }
    const auto estimate = estimateAecDelay(run / "raw-mic-full-session.wav", run / "system-audio.wav",
                                           MeetingAecDelayEstimator::defaultCandidateDelaysMs());
    if (!writeText(report.rawTranscript, run / "raw-transcript.txt")) {
        return;
    }
    Summary summary;
    summary.meetingTitle = report.title;
    summary.startedAt = report.startedAt;
    summary.endedAt = report.endedAt;
    summary.systemCapture = report.systemCapture;
    summary.micRecorder = report.micRecorder;
    summary.micHealth = report.micHealth;
    summary.aec = report.aec;
    summary.micChunks = report.micChunks;
    summary.systemChunks = report.systemChunks;
    if (report.diarizationSpeakerIDs) {
        summary.diarizationSegments = static_cast<std::int64_t>(report.diarizationSpeakerIDs->size());
        summary.diarizationSpeakers = static_cast<std::int64_t>(
            std::set<std::string>(report.diarizationSpeakerIDs->begin(), report.diarizationSpeakerIDs->end()).size());
    }
    summary.diarizationEngine = report.diarizationEngine;
    summary.diarizationFailureReason = report.diarizationFailureReason;
    summary.identifiedSpeakers = report.identifiedSpeakers;
    summary.protectedSystemSegments = report.protectedSystemSegmentCount;
    summary.rawMic = rawMic;
    summary.cleanedMicAec = cleaned;
    summary.systemAudio = systemAudio;
    summary.aecDelayEstimate = estimate;
    const auto encoded = encodeSummary(summary);
    if (!encoded) {
        log_.publicError("failed_to_write_diagnostics_json");
        return;
    }
    BoundedDiagnosticFile json(run / "diagnostics.json", runPolicy(), ::geteuid(), settings_.backupExcluder);
    if (writeWithinCapacity(static_cast<std::int64_t>(encoded->size()), [&] { json.append(*encoded); }) &&
        validateFinalCapacity()) {
        log_.publicNotice("sensitive_capture_finalized");
    }
}

}  // namespace tandrel
