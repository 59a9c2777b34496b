#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

class TemporaryArtifactManager;

// The meeting's merged recording: microphone and system audio mixed into one 16 kHz 16-bit mono
// WAV, written while the meeting records into a retained-recording temporary artifact.
// Sample position i of the file mixes sample i of each channel since the last pause boundary.
// While both channels deliver, the mix is written in lock step. A channel that runs more than
// `maximumLeadSamples` ahead (the system audio may never come) has its lead written alone; when
// the other channel's samples for those positions arrive later, they are mixed into the file in
// place. So memory stays bounded and the file is the same as if everything had waited for both.
// Thread-safe: every operation holds the writer's mutex for its whole duration, file I/O included.
class MeetingRecordingWriter {
public:
    static constexpr std::size_t maximumLeadSamples = 160000;  // 10 s at 16 kHz

    // Throws the artifact manager's error, or Error "MeetingRecordingWriter" 1 when the file
    // cannot be opened for writing.
    explicit MeetingRecordingWriter(TemporaryArtifactManager& temporaryArtifacts);
    MeetingRecordingWriter(const MeetingRecordingWriter&) = delete;
    MeetingRecordingWriter& operator=(const MeetingRecordingWriter&) = delete;

    // The raw microphone (before echo cancellation) and the system audio, in blocks.
    void appendMicSamples(std::span<const std::int16_t> samples);
    void appendSystemSamples(std::span<const std::int16_t> samples);
    // Writes everything pending, so that after a pause both channels start level again.
    void markPauseBoundary();
    // Writes everything pending and finishes the file: its path, or none when no sample was
    // written (the empty file is deleted) or it was already stopped.
    std::optional<std::filesystem::path> stop();
    // Closes and deletes the file.
    void cancel();
    // The file being written; none once stopped or cancelled.
    std::optional<std::filesystem::path> currentFileURL();

    // Name of a kept copy: the local date "yyyy-MM-dd-HH-mm-ss", then "-" and up to six
    // lower-cased words of the title (anything neither alphanumeric nor white space splits words).
    static std::string fileNamePrefix(Date date, const std::string& title);
    // `url` when nothing is there, else the first free "name-2.ext", "name-3.ext", ...
    static std::filesystem::path availableDestinationURL(const std::filesystem::path& url);
    // The mix of two blocks, as long as the longer: (a + b) / 2 where both have a sample, the one
    // sample where only one has.
    static std::vector<std::int16_t> mix(std::span<const std::int16_t> mic, std::span<const std::int16_t> system);

private:
    // One channel: the samples not yet in the file, and how many file positions already written
    // by the other channel alone this channel still has to be mixed into.
    struct Channel {
        std::vector<std::int16_t> pending;
        std::int64_t owedPosition = 0;  // file position of the first owed sample
        std::int64_t owedCount = 0;
    };
    void append(Channel& channel, std::span<const std::int16_t> samples);
    void writeMixed(bool flushAll);
    void writeToFile(std::span<const std::int16_t> samples);
    void mixIntoFile(Channel& channel, std::span<const std::int16_t>& samples);
    void reportWriteFailure();

    std::mutex lock_;
    std::optional<StreamingWavFile> file_;
    std::int64_t bytesWritten_ = 0;
    bool writeFailed_ = false;
    Channel mic_;
    Channel system_;
};

}  // namespace tandrel
