#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tandrel {

// Writes the application's own audio files: RIFF/WAVE, 16 kHz, mono, 16-bit little-endian PCM.
// Stateless; any thread.
class WavWriter {
public:
    static constexpr std::size_t headerSize = 44;
    static constexpr std::size_t maximumSampleCount = 0x7FFFFFFF;

    // The 44 header bytes for `dataSize` bytes of samples (RIFF size 0xFFFFFFFF when
    // dataSize + 36 does not fit). Streaming writers write it with 0 first and again at the end.
    static std::array<std::uint8_t, headerSize> header(std::uint32_t dataSize);

    // Header and samples in one write; an existing file is replaced. Samples are clamped to
    // [-1, 1] and scaled by 32767 (1.0 and NaN give 32767, -1.0 gives -32767).
    // Throws SystemError (EFBIG beyond maximumSampleCount).
    static void writeWAV(const std::vector<float>& samples, const std::filesystem::path& file);

    // Writes a new file named by a random upper-case UUID + ".wav" in the folder `directoryName`
    // of the per-user temporary folder, which is created 0700 and must be private to this user.
    // No lease covers these files. Returns the file's path; throws SystemError.
    static std::filesystem::path writeTemporaryWAV(const std::vector<float>& samples, const std::string& directoryName);

    static std::int16_t pcmValue(float sample);
};

}  // namespace tandrel
