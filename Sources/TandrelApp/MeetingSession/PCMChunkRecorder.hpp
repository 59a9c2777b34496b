#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>

#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"

namespace tandrel {

class TemporaryArtifactManager;

// Writes one stream of 16 kHz mono 16-bit samples into a chain of WAV chunk files, leased
// temporary artifacts of one category. There is always exactly one open file: a rotation opens
// the next file first and only then finishes the old one, so no sample falls between two files.
// Thread-safe: the open file sits behind a mutex held only for a write or a swap.
class PCMChunkRecorder {
public:
    // Opens the first file; throws the artifact manager's error, or Error "PCMChunkRecorder" 2
    // when the file cannot be opened for writing.
    PCMChunkRecorder(TemporaryArtifactManager& temporaryArtifacts, TemporaryArtifactCategory category);
    ~PCMChunkRecorder();
    PCMChunkRecorder(const PCMChunkRecorder&) = delete;
    PCMChunkRecorder& operator=(const PCMChunkRecorder&) = delete;

    // Appends to the open file; never throws. A file the file system refuses to write (a full
    // disk) logs "failed_to_write_chunk" once and takes no more samples: its chunk ends with what
    // was written. So does a chunk that reached the largest size a WAV header can state.
    void append(std::span<const std::int16_t> samples);
    // Finishes the open chunk and opens the next. The finished file, or none when it holds no
    // sample (it is deleted) or when the next file could not be opened: the open file then stays
    // and keeps taking samples until a rotation succeeds.
    std::optional<std::filesystem::path> rotateFile();
    // Closes and deletes the open file; the recorder has no file afterwards.
    void cancel();
    // Finishes the open chunk without opening another; the file, or none when it was empty.
    std::optional<std::filesystem::path> finish();
    std::optional<std::filesystem::path> currentFileURL() const;

private:
    struct State {
        std::optional<StreamingWavFile> file;
        bool refusesSamples = false;
    };
    State openFile();
    static std::optional<std::filesystem::path> finishState(State state);

    TemporaryArtifactManager& temporaryArtifacts_;
    TemporaryArtifactCategory artifactCategory_;
    mutable std::mutex lock_;
    State state_;
};

}  // namespace tandrel
