#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace tandrel {

// Reads a 16-bit PCM WAV file of any sample rate and channel count into mono float samples.
// Tolerant of extra chunks; a header that disagrees with the file's length is refused, never read
// as fewer samples than the file holds. Stateless; any thread.
class WavReader {
public:
    struct WavData {
        std::int64_t sampleRate = 0;  // from the format chunk, unchanged
        std::vector<float> samples;   // mono, in [-1, 1)
    };

    // Throws SystemError when the file cannot be read, WavReaderError for its format.
    static WavData readFloatMonoWAV(const std::filesystem::path& file);
};

}  // namespace tandrel
