// The development capture of raw and post-processed dictations: only in a dev or canary build
// with both switches on, one private JSON line per pair, oversized lines dropped alone, off after
// a failed write, and no text in the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "TandrelApp/Transcripts/PostProcessorPairArtifact.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// 2026-03-05T14:07:09.250Z
const Date dictatedAt = dateFromSecondsSince1970(1772719629.25);

PostProcessorPairArtifact::EnvironmentLookup environmentOf(std::map<std::string, std::string> values)
{
    return [values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

const std::map<std::string, std::string> bothSwitches{{"TANDREL_DEBUG_POSTPROC_LOGS", "1"}, {"TANDREL_LOG_POSTPROC_PAIRS", "yes"}};

std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PostProcessorPairArtifactTest : public ::testing::Test {
protected:
    fs::path support() const { return folder / "support"; }
    testing::TemporaryDirectory folder;
};

TEST_F(PostProcessorPairArtifactTest, RecordsOnlyInADevelopmentBuildWithBothSwitches)
{
    struct Case {
        const char* name;
        AppDistributionChannel channel;
        std::map<std::string, std::string> environment;
        bool records;
    };
    const std::vector<Case> cases{
        {"production", AppDistributionChannel::production, bothSwitches, false},
        {"pairs switch only", AppDistributionChannel::dev, {{"TANDREL_LOG_POSTPROC_PAIRS", "1"}}, false},
        {"verbose switch only", AppDistributionChannel::canary, {{"TANDREL_DEBUG_POSTPROC_LOGS", "1"}}, false},
        {"an untruthy switch", AppDistributionChannel::dev,
         {{"TANDREL_DEBUG_POSTPROC_LOGS", "1"}, {"TANDREL_LOG_POSTPROC_PAIRS", "on"}}, false},
        {"dev", AppDistributionChannel::dev, bothSwitches, true},
        {"canary", AppDistributionChannel::canary, bothSwitches, true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(support());
        PostProcessorPairArtifact pairs(testCase.channel, environmentOf(testCase.environment), support());
        EXPECT_EQ(pairs.append("we resort often", "We resort often.", "finetuned-v3", "whisper", dictatedAt), testCase.records);
        EXPECT_EQ(fs::exists(support() / "postproc-pairs.jsonl"), testCase.records);
    }
}

TEST_F(PostProcessorPairArtifactTest, WritesOnePrivateJSONLinePerPairAndKeepsTheTextsOutOfTheLog)
{
    PostProcessorPairArtifact pairs(AppDistributionChannel::dev, environmentOf(bothSwitches), support());
    testing::StandardErrorCapture capture;
    ASSERT_TRUE(pairs.append("first line\nsecond / part", "First line.\nSecond part.", "finetuned-v3", "whisper", dictatedAt));
    ASSERT_TRUE(pairs.append("b", "B", "m", "cohere", dictatedAt + std::chrono::duration<double>(1)));
    const std::string log = capture.finish();
    EXPECT_EQ(contents(pairs.fileURL()),
              R"({"ts":"2026-03-05T14:07:09.250Z","raw":"first line\nsecond \/ part","processed":"First line.\nSecond part.","model":"finetuned-v3","asr":"whisper"})"
              "\n"
              R"({"ts":"2026-03-05T14:07:10.250Z","raw":"b","processed":"B","model":"m","asr":"cohere"})"
              "\n");
    struct stat status {};
    ASSERT_EQ(::stat(pairs.fileURL().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_THAT(log, HasSubstr("postprocessor_pair_captured"));
    EXPECT_THAT(log, HasSubstr("raw_characters=24"));
    EXPECT_THAT(log, Not(HasSubstr("second")));
    EXPECT_THAT(log, Not(HasSubstr("Second")));
}

TEST_F(PostProcessorPairArtifactTest, DropsALineOverTheEntryLimitAloneAndKeepsRecording)
{
    PostProcessorPairArtifact pairs(AppDistributionChannel::dev, environmentOf(bothSwitches), support());
    // The line without the raw text: its fixed part and the line feed.
    const std::size_t overhead = std::string(R"({"ts":"2026-03-05T14:07:09.250Z","raw":"","processed":"p","model":"m","asr":"a"})").size() + 1;
    const std::string fitting(PostProcessorPairArtifact::entryByteLimit - overhead, 'a');
    EXPECT_FALSE(pairs.append(fitting + "a", "p", "m", "a", dictatedAt));
    EXPECT_FALSE(fs::exists(pairs.fileURL()));
    EXPECT_TRUE(pairs.append(fitting, "p", "m", "a", dictatedAt));
    EXPECT_EQ(fs::file_size(pairs.fileURL()), static_cast<std::uintmax_t>(PostProcessorPairArtifact::entryByteLimit));
    EXPECT_TRUE(pairs.isCaptureActive());
}

TEST_F(PostProcessorPairArtifactTest, TurnsCaptureOffForTheRunAfterAFailedWrite)
{
    // The support folder's place holds a file, so the pair file cannot be created.
    std::ofstream(support()) << "not a folder";
    PostProcessorPairArtifact pairs(AppDistributionChannel::dev, environmentOf(bothSwitches), support());
    testing::StandardErrorCapture capture;
    EXPECT_FALSE(pairs.append("a", "A", "m", "a", dictatedAt));
    EXPECT_FALSE(pairs.isCaptureActive());
    fs::remove(support());
    EXPECT_FALSE(pairs.append("a", "A", "m", "a", dictatedAt));
    EXPECT_THAT(capture.finish(), HasSubstr("postprocessor_pair_capture_disabled"));
    EXPECT_FALSE(fs::exists(support() / "postproc-pairs.jsonl"));
}

}  // namespace
}  // namespace tandrel
