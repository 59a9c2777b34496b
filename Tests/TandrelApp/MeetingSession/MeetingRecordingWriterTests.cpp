#include "TandrelApp/MeetingSession/MeetingRecordingWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "TandrelApp/MeetingSession/Support/SessionArtifacts.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::littleEndian32;
using testing::wavSamples;

std::vector<std::int16_t> block(std::size_t count, int seed) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = static_cast<std::int16_t>(((seed * 7919 + static_cast<int>(index) * 31) % 60001) - 30000);
    }
    return samples;
}

class MeetingRecordingWriterTest : public ::testing::Test {
protected:
    testing::SessionArtifacts artifacts_;
    MeetingRecordingWriter writer_{artifacts_.manager()};
};

TEST_F(MeetingRecordingWriterTest, APauseWritesThreeMixedPositionsAndTheTwoSystemSamplesLeft) {
    writer_.appendMicSamples(std::vector<std::int16_t>{100, -101, 32767});
    writer_.appendSystemSamples(std::vector<std::int16_t>{300, 100, 32767, 7, -8});
    writer_.markPauseBoundary();
    // After the boundary both channels start level again.
    writer_.appendSystemSamples(std::vector<std::int16_t>{10});
    writer_.appendMicSamples(std::vector<std::int16_t>{20, 40});
    const auto file = writer_.stop();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->parent_path().filename(), "retained-recording");
    EXPECT_EQ(wavSamples(*file), (std::vector<std::int16_t>{200, 0, 32767, 7, -8, 15, 40}));
    const std::string bytes = fileBytes(*file);
    EXPECT_EQ(littleEndian32(bytes, 40), 14u);
    EXPECT_EQ(littleEndian32(bytes, 4), 50u);
}

TEST_F(MeetingRecordingWriterTest, MicrophoneAloneIsWrittenWhileTheMeetingRecordsNotHeldUntilStop) {
    std::vector<std::int16_t> all;
    const auto path = artifacts_.files().at(0);
    for (int second = 0; second < 30; ++second) {
        for (int part = 0; part < 10; ++part) {
            const auto samples = block(1600, second * 10 + part);
            writer_.appendMicSamples(samples);
            all.insert(all.end(), samples.begin(), samples.end());
        }
    }
    // At most the bound is still waiting for the system audio; the rest is on disk.
    EXPECT_GE(fs::file_size(path), 44 + (all.size() - MeetingRecordingWriter::maximumLeadSamples) * 2);
    EXPECT_EQ(writer_.stop(), path);
    EXPECT_EQ(wavSamples(path), all);
}

TEST_F(MeetingRecordingWriterTest, ASystemChannelThatStartsLateIsMixedIntoTheSamePositionsAsInLockStep) {
    // System audio starts 15 s after the microphone, beyond the bound, and then both alternate.
    std::vector<std::int16_t> mic;
    std::vector<std::int16_t> system;
    for (int index = 0; index < 150; ++index) {
        const auto samples = block(1600, index);
        writer_.appendMicSamples(samples);
        mic.insert(mic.end(), samples.begin(), samples.end());
    }
    for (int index = 0; index < 200; ++index) {
        const auto fromSystem = block(1000 + (index % 3) * 600, 1000 + index);
        writer_.appendSystemSamples(fromSystem);
        system.insert(system.end(), fromSystem.begin(), fromSystem.end());
        const auto fromMic = block(1600, 5000 + index);
        writer_.appendMicSamples(fromMic);
        mic.insert(mic.end(), fromMic.begin(), fromMic.end());
    }
    const auto file = writer_.stop();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(wavSamples(*file), MeetingRecordingWriter::mix(mic, system));
}

TEST_F(MeetingRecordingWriterTest, StopOrCancelWithoutAudioLeavesNoFile) {
    EXPECT_EQ(writer_.stop(), std::nullopt);
    EXPECT_TRUE(artifacts_.files().empty());
    writer_.appendMicSamples(block(10, 1));  // after stop: dropped
    EXPECT_EQ(writer_.stop(), std::nullopt);

    MeetingRecordingWriter discarded(artifacts_.manager());
    discarded.appendMicSamples(block(320, 2));
    discarded.appendSystemSamples(block(320, 3));
    discarded.cancel();
    EXPECT_TRUE(artifacts_.files().empty());
}

TEST(MeetingRecordingWriterNamesTest, KeptCopiesAreNamedByLocalDateAndUpToSixTitleWords) {
    const char* savedZone = std::getenv("TZ");
    const std::string saved = savedZone ? savedZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const Date date = dateFromSecondsSince1970(1715004189.75);  // 2024-05-06 14:03:09 UTC
    struct Case {
        std::string title;
        std::string prefix;
    };
    for (const Case& item : std::vector<Case>{
             {"Q3: Budget / Review & Plan for next year", "2024-05-06-14-03-09-q3-budget-review-plan-for-next"},
             {"", "2024-05-06-14-03-09"},
             {" ?!/ — ", "2024-05-06-14-03-09"},
             {"Réunion ÉQUIPE\tlundi", "2024-05-06-14-03-09-réunion-équipe-lundi"},
         }) {
        EXPECT_EQ(MeetingRecordingWriter::fileNamePrefix(date, item.title), item.prefix) << item.title;
    }
    if (savedZone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(MeetingRecordingWriterNamesTest, AFreeNameCountsPastTheTakenOnes) {
    testing::TemporaryDirectory folder;
    const fs::path wanted = folder / "x.wav";
    EXPECT_EQ(MeetingRecordingWriter::availableDestinationURL(wanted), wanted);
    std::ofstream(folder / "x.wav").put('a');
    std::ofstream(folder / "x-2.wav").put('a');
    EXPECT_EQ(MeetingRecordingWriter::availableDestinationURL(wanted), folder / "x-3.wav");
}

}  // namespace
}  // namespace tandrel
