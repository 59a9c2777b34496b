#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"


#include "Concurrency/Error.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

PCMChunkRecorder::PCMChunkRecorder(TemporaryArtifactManager& temporaryArtifacts, TemporaryArtifactCategory category)
    : temporaryArtifacts_(temporaryArtifacts), artifactCategory_(category), state_(openFile()) {}

PCMChunkRecorder::~PCMChunkRecorder() = default;

PCMChunkRecorder::State PCMChunkRecorder::openFile() {
    const std::filesystem::path file = temporaryArtifacts_.makeArtifactURL(artifactCategory_, "wav");
    try {
        return State{StreamingWavFile(file), false};
    } catch (const std::exception&) {
        throw Error("PCMChunkRecorder", 2, "Could not open chunk recorder file for writing.");
    }
}

void PCMChunkRecorder::append(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    std::lock_guard guard(lock_);
    if (!state_.file || state_.refusesSamples) {
        return;
    }
    if (state_.file->dataBytes() + static_cast<std::int64_t>(samples.size_bytes()) > StreamingWavFile::maximumDataBytes) {
        state_.refusesSamples = true;
        Log::pcmChunkRecorder().publicError("chunk_size_limit_reached");
        return;
    }
    try {
        state_.file->append(samples);
    } catch (const std::exception&) {
        state_.refusesSamples = true;
        Log::pcmChunkRecorder().publicError("failed_to_write_chunk");
    }
}

std::optional<std::filesystem::path> PCMChunkRecorder::rotateFile() {
    State next;
    try {
        next = openFile();
    } catch (const std::exception&) {
        Log::pcmChunkRecorder().publicError("failed_to_rotate_file");
        return std::nullopt;
    }
    State old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(state_, std::move(next));
    }
    return finishState(std::move(old));
}

std::optional<std::filesystem::path> PCMChunkRecorder::finishState(State state) {
    if (!state.file) {
        return std::nullopt;
    }
    return state.file->finishKeepingSamples(Log::pcmChunkRecorder(), "failed_to_finish_chunk");
}

void PCMChunkRecorder::cancel() {
    State old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(state_, State{});
    }
    if (old.file) {
        old.file->discard();
    }
}

std::optional<std::filesystem::path> PCMChunkRecorder::finish() {
    State old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(state_, State{});
    }
    return finishState(std::move(old));
}

std::optional<std::filesystem::path> PCMChunkRecorder::currentFileURL() const {
    std::lock_guard guard(lock_);
    return state_.file ? std::optional(state_.file->path()) : std::nullopt;
}

}  // namespace tandrel
