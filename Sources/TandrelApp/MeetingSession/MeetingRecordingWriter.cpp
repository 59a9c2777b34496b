#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <system_error>

#include "Concurrency/Error.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

MeetingRecordingWriter::MeetingRecordingWriter(TemporaryArtifactManager& temporaryArtifacts) {
    const std::filesystem::path file =
        temporaryArtifacts.makeArtifactURL(TemporaryArtifactCategory::retainedRecording, "wav");
    try {
        file_.emplace(file);
    } catch (const std::exception&) {
        throw Error("MeetingRecordingWriter", 1, "Could not open retained meeting recording file for writing.");
    }
}

std::vector<std::int16_t> MeetingRecordingWriter::mix(std::span<const std::int16_t> mic, std::span<const std::int16_t> system) {
    std::vector<std::int16_t> mixed(std::max(mic.size(), system.size()));
    for (std::size_t index = 0; index < mixed.size(); ++index) {
        if (index < mic.size() && index < system.size()) {
            const int sum = (int{mic[index]} + int{system[index]}) / 2;
            mixed[index] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
        } else {
            mixed[index] = index < mic.size() ? mic[index] : system[index];
        }
    }
    return mixed;
}

void MeetingRecordingWriter::appendMicSamples(std::span<const std::int16_t> samples) {
    std::lock_guard guard(lock_);
    append(mic_, samples);
}

void MeetingRecordingWriter::appendSystemSamples(std::span<const std::int16_t> samples) {
    std::lock_guard guard(lock_);
    append(system_, samples);
}

void MeetingRecordingWriter::append(Channel& channel, std::span<const std::int16_t> samples) {
    mixIntoFile(channel, samples);
    channel.pending.insert(channel.pending.end(), samples.begin(), samples.end());
    writeMixed(false);
    // Lock step leaves one list empty; a lead beyond the bound is written alone and owed to the other.
    Channel& other = &channel == &mic_ ? system_ : mic_;
    if (channel.pending.size() > maximumLeadSamples) {
        const std::size_t excess = channel.pending.size() - maximumLeadSamples;
        if (other.owedCount == 0) {
            other.owedPosition = bytesWritten_ / 2;
        }
        other.owedCount += static_cast<std::int64_t>(excess);
        writeToFile(std::span(channel.pending).first(excess));
        channel.pending.erase(channel.pending.begin(), channel.pending.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

void MeetingRecordingWriter::mixIntoFile(Channel& channel, std::span<const std::int16_t>& samples) {
    if (channel.owedCount == 0 || samples.empty()) {
        return;
    }
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(channel.owedCount, static_cast<std::int64_t>(samples.size())));
    const std::span<const std::int16_t> owed = samples.first(count);
    samples = samples.subspan(count);
    const std::int64_t position = channel.owedPosition;
    channel.owedPosition += static_cast<std::int64_t>(count);
    channel.owedCount -= static_cast<std::int64_t>(count);
    if (!file_ || writeFailed_ || position * 2 >= file_->dataBytes()) {
        return;
    }
    try {
        // The file holds the other channel's samples alone at these positions.
        const std::vector<std::int16_t> written = file_->readSamples(position, count);
        file_->overwrite(position, mix(written, owed.first(written.size())));
    } catch (const std::exception&) {
        reportWriteFailure();
    }
}

void MeetingRecordingWriter::writeMixed(bool flushAll) {
    const std::size_t count = flushAll ? std::max(mic_.pending.size(), system_.pending.size())
                                       : std::min(mic_.pending.size(), system_.pending.size());
    if (count == 0) {
        return;
    }
    const std::size_t micCount = std::min(count, mic_.pending.size());
    const std::size_t systemCount = std::min(count, system_.pending.size());
    const std::vector<std::int16_t> mixed =
        mix(std::span(mic_.pending).first(micCount), std::span(system_.pending).first(systemCount));
    mic_.pending.erase(mic_.pending.begin(), mic_.pending.begin() + static_cast<std::ptrdiff_t>(micCount));
    system_.pending.erase(system_.pending.begin(), system_.pending.begin() + static_cast<std::ptrdiff_t>(systemCount));
    writeToFile(mixed);
}

void MeetingRecordingWriter::writeToFile(std::span<const std::int16_t> samples) {
    bytesWritten_ += static_cast<std::int64_t>(samples.size_bytes());
    if (!file_ || writeFailed_) {
        return;
    }
    if (file_->dataBytes() + static_cast<std::int64_t>(samples.size_bytes()) > StreamingWavFile::maximumDataBytes) {
        // About 37 hours: the header cannot state more, so the recording ends here.
        writeFailed_ = true;
        Log::meeting().publicError("retained_recording_size_limit_reached");
        return;
    }
    try {
        file_->append(samples);
    } catch (const std::exception&) {
        reportWriteFailure();
    }
}

void MeetingRecordingWriter::reportWriteFailure() {
    // What reached the file stays; the recording ends at the failure.
    writeFailed_ = true;
    Log::meeting().publicError("failed_to_write_retained_recording");
}

void MeetingRecordingWriter::markPauseBoundary() {
    std::lock_guard guard(lock_);
    writeMixed(true);
    mic_.owedCount = 0;
    system_.owedCount = 0;
}

std::optional<std::filesystem::path> MeetingRecordingWriter::stop() {
    std::lock_guard guard(lock_);
    writeMixed(true);
    std::optional<StreamingWavFile> file = std::exchange(file_, std::nullopt);
    bytesWritten_ = 0;
    writeFailed_ = false;
    mic_ = {};
    system_ = {};
    if (!file) {
        return std::nullopt;
    }
    return file->finishKeepingSamples(Log::meeting(), "failed_to_finish_retained_recording");
}

std::optional<std::filesystem::path> MeetingRecordingWriter::currentFileURL() {
    std::lock_guard guard(lock_);
    if (!file_) {
        return std::nullopt;
    }
    return file_->path();
}

void MeetingRecordingWriter::cancel() {
    std::optional<StreamingWavFile> file;
    {
        std::lock_guard guard(lock_);
        file = std::exchange(file_, std::nullopt);
        bytesWritten_ = 0;
        writeFailed_ = false;
        mic_ = {};
        system_ = {};
    }
    if (file) {
        file->discard();
    }
}

std::string MeetingRecordingWriter::fileNamePrefix(Date date, const std::string& title) {
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);

    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(title);
    std::vector<icu::UnicodeString> words;
    icu::UnicodeString word;
    for (std::int32_t index = 0; index < text.length();) {
        const UChar32 character = text.char32At(index);
        index += U16_LENGTH(character);
        const bool alphanumeric = (U_GET_GC_MASK(character) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (alphanumeric) {
            word.append(character);
        } else if (!word.isEmpty()) {
            words.push_back(word);
            word.remove();
        }
    }
    if (!word.isEmpty()) {
        words.push_back(word);
    }
    std::string prefix = stamp;
    if (words.empty()) {
        return prefix;
    }
    icu::UnicodeString joined;
    for (std::size_t index = 0; index < words.size() && index < 6; ++index) {
        if (index > 0) {
            joined.append(u'-');
        }
        joined.append(words[index]);
    }
    joined.toLower(icu::Locale::getRoot());
    std::string lowered;
    joined.toUTF8String(lowered);
    return prefix + "-" + lowered;
}

std::filesystem::path MeetingRecordingWriter::availableDestinationURL(const std::filesystem::path& url) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(url, error))) {
        return url;
    }
    const std::filesystem::path folder = url.parent_path();
    const std::string stem = url.stem().string();
    const std::string extension = url.extension().string();
    for (int counter = 2;; ++counter) {
        const std::filesystem::path candidate = folder / (stem + "-" + std::to_string(counter) + extension);
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) {
            return candidate;
        }
    }
}

}  // namespace tandrel
