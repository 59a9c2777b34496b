#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"

namespace tandrel::platform {

// Why a file could not be decoded; the description names the cause in words for the user.
class AudioFileDecodeError : public Error {
public:
    static constexpr const char* kDomain = "AudioFileDecodeError";
    enum class Kind : std::int64_t {
        notRegularFile = 1,  // a FIFO, device, folder or symbolic link: never opened for decoding
        unreadable,          // open or read failed
        noAudioTrack,        // the container holds no audio stream
        decodeFailed,        // the stream could not be decoded
    };
    AudioFileDecodeError(Kind kind, std::string description);
    Kind kind() const noexcept { return static_cast<Kind>(code()); }
};

// An audio file (or the audio track of a video) as 16 kHz mono float samples.
struct DecodedAudio {
    std::vector<float> samples;
    // From the container when it states one, else from the decoded samples.
    double durationSeconds = 0;
};

// Decodes the first audio stream of `path` with FFmpeg. Only a regular file is read: the final
// component is opened without following a symbolic link and without blocking, so a FIFO or a
// device named like an audio file is refused at once. Checks the calling task's cancellation
// between packets. Blocking; call it off the main thread. Throws AudioFileDecodeError or
// CancellationError.
DecodedAudio decodeAudioFile(const std::filesystem::path& path);

inline constexpr int decodedSampleRate = 16000;
// The sample rates a file may state: from well below telephone speech to the fastest studio formats.
inline constexpr int lowestSampleRate = 1000;
inline constexpr int highestSampleRate = 768000;

}  // namespace tandrel::platform
