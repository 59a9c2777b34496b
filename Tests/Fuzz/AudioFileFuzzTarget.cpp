// Audio files as the import and the WAV reader meet them: RIFF/WAVE chunks, WAVE_FORMAT_EXTENSIBLE,
// truncated files and sizes that overrun them, and anything else FFmpeg may take for audio. The
// WAV reader refuses with WavReaderError and never yields more samples than the file holds; the
// decoder refuses with AudioFileDecodeError.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Fuzz/Support/FuzzInput.hpp"
#include "Platform/Sound/AudioFileDecoder.hpp"
#include "TandrelCore/Audio/WavReader.hpp"
#include "TandrelCore/Audio/WavReaderError.hpp"

namespace {

// The one file each input is written to, removed when the run ends.
class FuzzAudioFile {
public:
    FuzzAudioFile()
        : path_(std::filesystem::temp_directory_path() / ("tandrel-fuzz-audio-" + std::to_string(::getpid()) + ".wav")) {}
    ~FuzzAudioFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& holding(std::string_view bytes) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path_;
    }

private:
    std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    static FuzzAudioFile audioFile;
    const std::filesystem::path& file = audioFile.holding(fuzz::textOf(data, size));
    fuzz::refusingOnlyWith<WavReaderError>([&] {
        const WavReader::WavData wav = WavReader::readFloatMonoWAV(file);
        fuzz::require(wav.samples.size() <= size / 2, "no more samples than the file holds");
        for (const float sample : wav.samples) {
            fuzz::require(sample >= -1.0f && sample < 1.0f, "samples lie in [-1, 1)");
        }
    });
    fuzz::refusingOnlyWith<platform::AudioFileDecodeError>([&] { platform::decodeAudioFile(file); });
    return 0;
}
