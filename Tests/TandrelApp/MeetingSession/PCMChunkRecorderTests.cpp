#include "TandrelApp/MeetingSession/PCMChunkRecorder.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "Concurrency/Error.hpp"
#include "TandrelApp/MeetingSession/Support/SessionArtifacts.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::fileBytes;
using testing::littleEndian32;
using testing::wavSamples;

std::vector<std::int16_t> ramp(std::size_t count, int from = 0) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = static_cast<std::int16_t>((from + static_cast<int>(index)) % 30000);
    }
    return samples;
}

class PCMChunkRecorderTest : public ::testing::Test {
protected:
    testing::SessionArtifacts artifacts_;
    PCMChunkRecorder recorder_{artifacts_.manager(), TemporaryArtifactCategory::meetingMicrophoneChunks};
};

TEST_F(PCMChunkRecorderTest, OneSecondMakesAChunkOf32044BytesWithItsRealSizesInTheHeader) {
    const auto first = recorder_.currentFileURL();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->parent_path().filename(), "meeting-microphone-chunks");
    EXPECT_EQ(fs::file_size(*first), 44u);  // the open chunk states a data size of 0

    const auto samples = ramp(16000);
    recorder_.append(std::span(samples).first(7000));
    recorder_.append(std::span(samples).subspan(7000));
    const auto chunk = recorder_.rotateFile();
    ASSERT_EQ(chunk, first);
    const std::string bytes = fileBytes(*chunk);
    ASSERT_EQ(bytes.size(), 32044u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(littleEndian32(bytes, 4), 32036u);
    EXPECT_EQ(littleEndian32(bytes, 40), 32000u);
    EXPECT_EQ(wavSamples(*chunk), samples);

    // The next chunk was opened before the old one was finished, and is a different file.
    const auto next = recorder_.currentFileURL();
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(*next, *first);
    EXPECT_EQ(fs::file_size(*next), 44u);
}

TEST_F(PCMChunkRecorderTest, AnEmptyChunkIsDeletedAndLeavesAFreshFileOpen) {
    const auto first = recorder_.currentFileURL();
    EXPECT_EQ(recorder_.rotateFile(), std::nullopt);
    EXPECT_FALSE(fs::exists(*first));
    ASSERT_TRUE(recorder_.currentFileURL().has_value());
    EXPECT_TRUE(fs::exists(*recorder_.currentFileURL()));
    recorder_.append({});
    EXPECT_EQ(recorder_.finish(), std::nullopt);  // still empty: deleted, no file left
    EXPECT_TRUE(artifacts_.files().empty());
}

TEST_F(PCMChunkRecorderTest, ARefusedNextFileKeepsTheSamplesInTheOpenChunkUntilARotationSucceeds) {
    const auto samples = ramp(4800);
    recorder_.append(std::span(samples).first(1600));
    artifacts_.refuseNewFiles = true;
    testing::StandardErrorCapture log;
    EXPECT_EQ(recorder_.rotateFile(), std::nullopt);
    EXPECT_NE(log.finish().find("failed_to_rotate_file"), std::string::npos);
    recorder_.append(std::span(samples).subspan(1600));

    artifacts_.refuseNewFiles = false;
    const auto chunk = recorder_.rotateFile();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(wavSamples(*chunk), samples);
    EXPECT_EQ(littleEndian32(fileBytes(*chunk), 40), 9600u);
}

TEST_F(PCMChunkRecorderTest, CancelAndFinishLeaveTheRecorderWithoutAFile) {
    const auto samples = ramp(320);
    recorder_.append(samples);
    recorder_.cancel();
    EXPECT_EQ(recorder_.currentFileURL(), std::nullopt);
    EXPECT_TRUE(artifacts_.files().empty());
    recorder_.append(samples);  // nowhere to go, and no failure
    EXPECT_EQ(recorder_.finish(), std::nullopt);

    PCMChunkRecorder system(artifacts_.manager(), TemporaryArtifactCategory::meetingSystemChunks);
    system.append(samples);
    const auto last = system.finish();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->parent_path().filename(), "meeting-system-chunks");
    EXPECT_EQ(wavSamples(*last), samples);
    EXPECT_EQ(system.currentFileURL(), std::nullopt);
    EXPECT_EQ(artifacts_.files(), std::vector<fs::path>{*last});
}

TEST(PCMChunkRecorderStartTest, AFirstFileThatCannotBeMadeFailsTheConstruction) {
    testing::SessionArtifacts artifacts;
    // The session folder exists; the next file cannot be made.
    PCMChunkRecorder first(artifacts.manager(), TemporaryArtifactCategory::meetingMicrophoneChunks);
    artifacts.refuseNewFiles = true;
    EXPECT_ANY_THROW(PCMChunkRecorder(artifacts.manager(), TemporaryArtifactCategory::meetingMicrophoneChunks));
}

}  // namespace
}  // namespace tandrel
