#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Sound/AudioFileDecoder.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel::platform {
namespace {

std::string littleEndianBytes(std::uint32_t value, int count) {
    std::string bytes;
    for (int index = 0; index < count; ++index) {
        bytes += static_cast<char>((value >> (8 * index)) & 0xFF);
    }
    return bytes;
}

// A mono 16-bit PCM WAV of `frames` silent frames whose header states `sampleRate`.
std::string silentWAV(std::uint32_t sampleRate, std::uint32_t frames) {
    const std::uint32_t dataBytes = frames * 2;
    return "RIFF" + littleEndianBytes(36 + dataBytes, 4) + "WAVE" + "fmt " + littleEndianBytes(16, 4) +
           littleEndianBytes(1, 2) + littleEndianBytes(1, 2) + littleEndianBytes(sampleRate, 4) +
           littleEndianBytes(sampleRate * 2, 4) + littleEndianBytes(2, 2) + littleEndianBytes(16, 2) + "data" +
           littleEndianBytes(dataBytes, 4) + std::string(dataBytes, '\0');
}

// A header can state any sample rate; one no recording has is refused before the resampler is set
// up for it, which would take hundreds of megabytes for a few bytes of audio (far above) or make
// each stored sample thousands (far below).
TEST(AudioFileDecoder, RefusesASampleRateNoAudioHasAndDecodesTheOthers) {
    struct Case {
        std::uint32_t sampleRate;
        bool decodes;
    };
    const std::vector<Case> cases{{1, false},      {999, false},     {1000, true},      {8000, true},
                                  {48000, true},   {768000, true},   {768001, false},   {687881856, false}};
    const testing::TemporaryDirectory directory;
    for (const Case& c : cases) {
        const auto file = directory / ("rate-" + std::to_string(c.sampleRate) + ".wav");
        testing::writeTextFile(file, silentWAV(c.sampleRate, 1600));
        if (c.decodes) {
            const DecodedAudio decoded = decodeAudioFile(file);
            EXPECT_FALSE(decoded.samples.empty()) << c.sampleRate;
        } else {
            try {
                decodeAudioFile(file);
                ADD_FAILURE() << c.sampleRate << " Hz decoded";
            } catch (const AudioFileDecodeError& failure) {
                EXPECT_EQ(failure.kind(), AudioFileDecodeError::Kind::decodeFailed) << c.sampleRate;
                EXPECT_NE(failure.description().find(std::to_string(c.sampleRate) + " Hz"), std::string::npos)
                    << failure.description();
            }
        }
    }
}

// A file of 154 bytes whose LIST chunk states nearly 3 GB (found by the audio file fuzz target):
// FFmpeg allocates, and zeroes, close to a gigabyte for it before reading. The file is refused, and
// the decoding child's peak memory stays far below that.
TEST(AudioFileDecoder, RefusesAFileWhoseChunkStatesGigabytesWithoutAllocatingThem) {
    const std::filesystem::path file =
        std::filesystem::path(TANDREL_TEST_SOURCE_DIR) / "../Fuzz/corpus/AudioFile/finding-chunk-of-900mb.wav";
    ASSERT_TRUE(std::filesystem::exists(file));
    constexpr int refused = 3;
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            decodeAudioFile(file);
        } catch (const AudioFileDecodeError& failure) {
            ::_exit(failure.kind() == AudioFileDecodeError::Kind::decodeFailed ? refused : 1);
        }
        ::_exit(0);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), refused);
    constexpr long peakKilobytesBound = 256 * 1024;
    EXPECT_LT(usage.ru_maxrss, peakKilobytesBound);
}

}  // namespace
}  // namespace tandrel::platform
