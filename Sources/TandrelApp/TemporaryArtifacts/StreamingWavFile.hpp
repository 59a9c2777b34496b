#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

class Log;

// A 16 kHz mono 16-bit WAV file written while the audio comes: the header with a data size of 0
// when it opens, the samples appended as they arrive, the header brought up to date after every
// `headerRefreshBytes` of samples and rewritten with the real size when it finishes. So a file cut
// by a crash is a valid WAV of all but its last seconds' worth of header updates, which adoption
// repairs from the file's length. Nothing is held in memory beyond the block being written.
// Not thread-safe; its owner serialises the calls.
class StreamingWavFile {
public:
    // The largest data size the header's 32-bit fields can state (RIFF size = data + 36).
    static constexpr std::int64_t maximumDataBytes = 4294967259;
    // Two seconds of audio.
    static constexpr std::int64_t headerRefreshBytes = 64000;

    // Opens the existing file (a regular file of this user, not a link), truncates it and writes
    // the provisional header. Throws SystemError, and deletes the entry then: no file that never
    // held a header stays behind.
    explicit StreamingWavFile(std::filesystem::path file);
    StreamingWavFile(StreamingWavFile&&) = default;
    StreamingWavFile& operator=(StreamingWavFile&&) = default;

    // Appends at the end, and brings the header up to date once `headerRefreshBytes` have come
    // since it last was. Throws SystemError; the bytes counted are those fully written.
    void append(std::span<const std::int16_t> samples);
    // Reads back `count` samples from sample position `position` (0 = the first after the header);
    // fewer when the file is shorter. Throws SystemError.
    std::vector<std::int16_t> readSamples(std::int64_t position, std::size_t count) const;
    // Overwrites samples from sample position `position` on. Throws SystemError.
    void overwrite(std::int64_t position, std::span<const std::int16_t> samples);
    // Rewrites the header with the data size and closes the file. Throws SystemError; the file is
    // closed either way.
    void finish();
    // Closes without touching the header.
    void close() { descriptor_.reset(); }
    // Finishes the file and keeps it only when it holds samples: its path; none, the file deleted,
    // when it holds none or the header could not be rewritten (which leaves a file no reader can
    // trust), that failure logged as `failureEvent` of `log`.
    std::optional<std::filesystem::path> finishKeepingSamples(const Log& log, StaticText failureEvent);
    // Closes and deletes the file.
    void discard();

    // Brings the header of a file laid out as this class writes it up to the file's length (the
    // whole samples after the 44 header bytes), for a copy of a file that a crash or an
    // interrupted stop cut before `finish`. Any other file is left as it is. Throws SystemError.
    static void repairHeader(const std::filesystem::path& file);

    const std::filesystem::path& path() const { return path_; }
    std::int64_t dataBytes() const { return dataBytes_; }
    bool isOpen() const { return descriptor_.valid(); }

private:
    std::filesystem::path path_;
    platform::FileDescriptor descriptor_;
    std::int64_t dataBytes_ = 0;
    std::int64_t headerDataBytes_ = 0;  // the data size the header on disk states
};

}  // namespace tandrel
