#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "Platform/SystemError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"
#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReaderError.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

std::string le32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int index = 0; index < 4; ++index) {
        bytes[static_cast<std::size_t>(index)] = static_cast<char>(value >> (8 * index));
    }
    return bytes;
}
std::string le16(std::uint16_t value) { return {static_cast<char>(value), static_cast<char>(value >> 8)}; }

std::string chunk(const std::string& identifier, const std::string& body) { return identifier + le32(static_cast<std::uint32_t>(body.size())) + body; }

std::string formatBody(std::uint16_t code, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    return le16(code) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(static_cast<std::uint16_t>(channels * bits / 8)) + le16(bits);
}

std::string pcm(std::initializer_list<std::int16_t> values) {
    std::string bytes;
    for (const auto value : values) {
        bytes += le16(static_cast<std::uint16_t>(value));
    }
    return bytes;
}

std::string riff(const std::string& chunks) { return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks; }

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    pclose(pipe);
    return output;
}

class WavTest : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes) {
        const fs::path file = directory_ / ("fixture-" + std::to_string(++count_) + ".wav");
        testing::writeTextFile(file, bytes);
        return file;
    }
    testing::TemporaryDirectory directory_;
    int count_ = 0;
};

TEST_F(WavTest, HeaderDescribesSixteenKilohertzMonoPCM) {
    const auto header = WavWriter::header(32000);
    const std::string expected = "RIFF" + le32(32036) + "WAVE" + chunk("fmt ", formatBody(1, 1, 16000, 16)) + "data" + le32(32000);
    EXPECT_EQ(std::string(header.begin(), header.end()), expected);

    const auto riffSize = [](std::uint32_t dataSize) {
        const auto bytes = WavWriter::header(dataSize);
        return static_cast<std::uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24);
    };
    EXPECT_EQ(riffSize(0), 36u);
    EXPECT_EQ(riffSize(0xFFFFFFDB), 0xFFFFFFFFu);
    EXPECT_EQ(riffSize(0xFFFFFFDC), 0xFFFFFFFFu);
    EXPECT_EQ(riffSize(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST_F(WavTest, ClampsAndScalesSamplesTowardZero) {
    const fs::path file = directory_ / "written.wav";
    WavWriter::writeWAV({1.5f, -1.5f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f}, file);
    const std::string bytes = testing::readTextFile(file);
    ASSERT_EQ(bytes.size(), 44u + 14u);
    EXPECT_EQ(bytes.substr(44), pcm({32767, -32767, 16383, -16383, 32767, 32767, -32767}));

    const auto data = WavReader::readFloatMonoWAV(file);
    EXPECT_EQ(data.sampleRate, 16000);
    ASSERT_EQ(data.samples.size(), 7u);
    EXPECT_FLOAT_EQ(data.samples[0], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(data.samples[1], -32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(data.samples[2], 16383.0f / 32768.0f);
}

TEST_F(WavTest, SoxReadsAWrittenFileAsSixteenKilohertzMonoSixteenBit) {
    const fs::path file = directory_ / "sox.wav";
    std::vector<float> second(16000);
    for (std::size_t index = 0; index < second.size(); ++index) {
        second[index] = 0.5f * std::sin(static_cast<float>(index) * 0.05f);
    }
    WavWriter::writeWAV(second, file);
    const std::string quoted = "'" + file.string() + "'";
    EXPECT_EQ(commandOutput("soxi -r " + quoted), "16000\n");
    EXPECT_EQ(commandOutput("soxi -c " + quoted), "1\n");
    EXPECT_EQ(commandOutput("soxi -b " + quoted), "16\n");
    EXPECT_EQ(commandOutput("soxi -e " + quoted), "Signed Integer PCM\n");
    EXPECT_EQ(commandOutput("soxi -s " + quoted), "16000\n");
}

TEST_F(WavTest, AnEmptyRecordingIsJustTheHeader) {
    const fs::path file = directory_ / "empty.wav";
    WavWriter::writeWAV({}, file);
    EXPECT_EQ(fs::file_size(file), 44u);
    const auto data = WavReader::readFloatMonoWAV(file);
    EXPECT_EQ(data.sampleRate, 16000);
    EXPECT_TRUE(data.samples.empty());
}

TEST_F(WavTest, ReadsAroundExtraAndOddSizedChunks) {
    const std::string format = chunk("fmt ", formatBody(1, 1, 16000, 16));
    const std::vector<std::string> files = {
        riff(format + chunk("LIST", "INFOabcd") + chunk("data", pcm({100, -200}))),
        riff(format + chunk("odd ", "abc") + std::string(1, '\0') + chunk("data", pcm({100, -200}))),
        riff(chunk("fmt ", formatBody(1, 1, 8000, 16)) + format + chunk("data", pcm({1})) + chunk("data", pcm({100, -200}))),
    };
    for (const std::string& bytes : files) {
        const auto data = WavReader::readFloatMonoWAV(write(bytes));
        EXPECT_EQ(data.sampleRate, 16000);
        EXPECT_EQ(data.samples, (std::vector<float>{100.0f / 32768, -200.0f / 32768}));
    }
}

TEST_F(WavTest, MixesChannelsDownToMono) {
    const auto stereo = WavReader::readFloatMonoWAV(write(riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("data", pcm({1000, 3000, 5})))));
    EXPECT_EQ(stereo.sampleRate, 44100);
    EXPECT_EQ(stereo.samples, (std::vector<float>{2000.0f / 32768}));
    const auto single = WavReader::readFloatMonoWAV(write(riff(chunk("fmt ", formatBody(1, 2, 16000, 16)) + chunk("data", pcm({1000})))));
    EXPECT_TRUE(single.samples.empty());
}

TEST_F(WavTest, RefusesFilesThatAreNotSixteenBitPCMOrWhoseHeaderDisagreesWithTheFile) {
    const std::string data = chunk("data", pcm({1, 2}));
    const auto streamingHeader = WavWriter::header(0);
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"RIFF", 1},
        {"RIFX" + le32(36) + "WAVE" + chunk("fmt ", formatBody(1, 1, 16000, 16)) + data, 1},
        {"RIFF" + le32(36) + "AVI " + data, 1},
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 8)) + data), 2},
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 24)) + data), 2},
        {riff(chunk("fmt ", formatBody(3, 1, 16000, 32)) + data), 2},
        {riff(chunk("fmt ", formatBody(0xFFFE, 1, 16000, 16)) + data), 2},
        {riff(chunk("fmt ", formatBody(1, 0, 16000, 16)) + data), 2},
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 16))), 2},
        {riff(data), 2},
        // Headers that disagree with the file: a data chunk cut short, streaming files whose header
        // still says 0 bytes (silence, speech, a single trailing sample), bytes after a finished chunk.
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 16)) + "data" + le32(100) + pcm({1, 2})), 3},
        {std::string(streamingHeader.begin(), streamingHeader.end()) + pcm({0, 0, 0, 0}), 3},
        {std::string(streamingHeader.begin(), streamingHeader.end()) + pcm({1200, -3400, 5600, 0x2020}), 3},
        {std::string(streamingHeader.begin(), streamingHeader.end()) + pcm({7}), 3},
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 16)) + data + pcm({0, 0})), 3},
        {riff(chunk("fmt ", formatBody(1, 1, 16000, 16)) + data + chunk("LIST", "INFO") + "junk" + le32(99)), 3},
    };
    const std::map<std::int64_t, std::string> descriptions = {
        {1, "Invalid WAV file: "}, {2, "Expected 16-bit PCM WAV: "}, {3, "WAV header does not match the file's length: "}};
    for (const auto& [bytes, code] : cases) {
        const fs::path file = write(bytes);
        try {
            WavReader::readFloatMonoWAV(file);
            ADD_FAILURE() << "read " << file;
        } catch (const WavReaderError& error) {
            EXPECT_EQ(error.domain(), "WavReader");
            EXPECT_EQ(error.code(), code) << file;
            EXPECT_EQ(error.description(), descriptions.at(code) + file.string());
        }
    }
    EXPECT_THROW(WavReader::readFloatMonoWAV(directory_ / "missing.wav"), platform::SystemError);
}

// A streaming file cut where a crash would cut it: its header states what the last refresh saw.
TEST_F(WavTest, AStreamingFileKeepsItsHeaderCurrentAndACutOneIsRepairedFromItsLength) {
    const fs::path file = directory_ / "streaming.wav";
    testing::writeTextFile(file, "");
    StreamingWavFile streaming(file);
    const std::vector<std::int16_t> quarterSecond(4000, 1000);
    const auto statedSamples = [&] { return WavReader::readFloatMonoWAV(file).samples.size(); };
    for (int quarter = 0; quarter < 7; ++quarter) {
        streaming.append(quarterSecond);
    }
    EXPECT_THROW(statedSamples(), WavReaderError) << "1.75 s written, the header still says 0";
    streaming.append(quarterSecond);
    EXPECT_EQ(statedSamples(), 32000u) << "two seconds bring the header up to date";
    streaming.append(quarterSecond);
    streaming.close();
    try {
        statedSamples();
        ADD_FAILURE() << "read fewer samples than the file holds";
    } catch (const WavReaderError& error) {
        EXPECT_EQ(error.code(), 3);
    }

    StreamingWavFile::repairHeader(file);
    EXPECT_EQ(statedSamples(), 36000u);
    EXPECT_EQ(commandOutput("soxi -s '" + file.string() + "'"), "36000\n");
    const std::string repaired = testing::readTextFile(file);
    StreamingWavFile::repairHeader(file);
    EXPECT_EQ(testing::readTextFile(file), repaired) << "a current header stays as it is";

    const fs::path foreign = write(riff(chunk("fmt ", formatBody(1, 2, 44100, 16)) + chunk("data", pcm({1, 2}))) + "tail");
    const std::string foreignBytes = testing::readTextFile(foreign);
    StreamingWavFile::repairHeader(foreign);
    EXPECT_EQ(testing::readTextFile(foreign), foreignBytes) << "another layout is not ours to change";
}

TEST_F(WavTest, TemporaryFilesGoToAPrivateFolderOfTheUser) {
    const char* savedHome = getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", directory_.path().c_str(), 1);
    unsetenv("XDG_CACHE_HOME");
    const char* state = getenv("XDG_STATE_HOME");
    const std::optional<std::string> savedState = state ? std::optional<std::string>(state) : std::nullopt;
    unsetenv("XDG_STATE_HOME");
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedRuntime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    unsetenv("XDG_RUNTIME_DIR");

    const fs::path file = WavWriter::writeTemporaryWAV({0.25f}, "tandrel-import");
    EXPECT_EQ(file.parent_path(), UserTemporaryDirectory::url() / "tandrel-import");
    EXPECT_EQ(testing::permissionBits(file.parent_path()), 0700u);
    EXPECT_EQ(testing::permissionBits(file), 0600u);
    EXPECT_EQ(WavReader::readFloatMonoWAV(file).samples, (std::vector<float>{8191.0f / 32768}));
    EXPECT_NE(WavWriter::writeTemporaryWAV({}, "tandrel-import"), file);

    // A folder of that name that others may enter is not used.
    fs::create_directories(UserTemporaryDirectory::url() / "tandrel-speaker-sample");
    fs::permissions(UserTemporaryDirectory::url() / "tandrel-speaker-sample", fs::perms::all);
    EXPECT_THROW(WavWriter::writeTemporaryWAV({0.25f}, "tandrel-speaker-sample"), platform::SystemError);
    EXPECT_TRUE(fs::is_empty(UserTemporaryDirectory::url() / "tandrel-speaker-sample"));

    setenv("HOME", home.c_str(), 1);
    if (savedRuntime) {
        setenv("XDG_RUNTIME_DIR", savedRuntime->c_str(), 1);
    }
    if (savedState) {
        setenv("XDG_STATE_HOME", savedState->c_str(), 1);
    }
}

}  // namespace
}  // namespace tandrel
