#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>

#include "Platform/Files/FileDescriptor.hpp"
#include "StopDurabilityFixture.hpp"
#include "Support/ForkedChild.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using Failure = MeetingStopMediaDurabilityError;
using Kind = MeetingStopMediaFileBoundary::Kind;
using Role = MeetingStopMediaRole;
using Store = MeetingStopMediaDurabilityStore;

using testing::chunk;
using testing::riff;
using testing::format;
using testing::wav;

class MeetingStopPlanTests : public testing::StopDurabilityFixture {
protected:
    MeetingStopPlanTests() {
        writeSource("chunk.wav", wav(3));
        writeSource("mic.wav", wav(10));
        writeSource("system.wav", wav(8, 's'));
    }
    MeetingStopMediaArming armThree(const Store& durability) const {
        return durability.arm(testing::kJobID, testing::kSessionID, testing::kMeetingID, MeetingRecordingSavePolicy::always,
                              snapshot({{Role::lastMicChunk, trusted() / "chunk.wav"},
                                        {Role::rawMic, trusted() / "mic.wav"},
                                        {Role::systemAudio, trusted() / "system.wav"}}),
                              MeetingStopTranscriptionContext{"whisper", "base.en", "en"});
    }
    StopCheckpoint::HaltArtifacts halt() const {
        StopCheckpoint::HaltArtifacts artifacts;
        artifacts.meetingStart = testing::kMeetingStart;
        artifacts.endTime = testing::kMeetingStart + std::chrono::duration<double>(60);
        artifacts.lastChunkTiming = MeetingChunkTimingSnapshot{4800, 3};
        artifacts.lastRawMicURL = trusted() / "chunk.wav";
        artifacts.rawStreamingMicURL = trusted() / "mic.wav";
        artifacts.systemAudioURL = trusted() / "system.wav";
        return artifacts;
    }
    std::int64_t frames(const std::string& bytes) const {
        const fs::path file = writeSource("probe.wav", bytes);
        const platform::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY));
        return Store::validateWAV(descriptor.get(), static_cast<std::int64_t>(bytes.size()));
    }
    void expectPromotingChain() const {
        const auto found = store().stopManifests();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].manifest.state, "promoting");
        for (const char* name : {"stop-job-armed.json", "stop-job-intent.json", "stop-job-halted.json", "stop-job-promoting.json"}) {
            EXPECT_TRUE(fs::exists(jobDirectory() / name)) << name;
        }
        for (const std::string& name : testing::directoryNames(jobDirectory())) {
            EXPECT_EQ(name.find(".publishing"), std::string::npos) << name;
        }
    }
};

TEST_F(MeetingStopPlanTests, OnlyWellFormedWaveFilesCountTheirFrames) {
    EXPECT_EQ(frames(wav(1)), 1) << "46 bytes with 2 bytes of data";
    EXPECT_EQ(frames(riff(chunk("LIST", "odd") + format() + chunk("data", "abcd"))), 2) << "padded odd chunk skipped";
    const std::vector<std::pair<std::string, std::string>> refused{
        {"zero-size data", riff(format() + chunk("data", ""))},
        {"two data chunks", riff(format() + chunk("data", "ab") + chunk("data", "cd"))},
        {"data not whole frames", riff(format() + chunk("data", "abc") + chunk("pad ", "x"))},
        {"no format", riff(chunk("data", std::string(30, 'a')))},
        {"RIFF size off by one", [] { std::string bytes = wav(4); bytes[4] += 1; return bytes; }()},
        {"chunk past the end", [] { std::string bytes = wav(4); bytes[40] += 9; return bytes; }()},
        {"not RIFF", [] { std::string bytes = wav(4); bytes[0] = 'X'; return bytes; }()},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        expectFailure([&] { frames(bytes); }, Failure::invalidIdentity());
    }
}

TEST_F(MeetingStopPlanTests, ThePlanPublishesEachProofAndPromotionFollowsIt) {
    const MeetingStopMediaArming arming = armThree(store());
    const MeetingStopMediaPlan plan = store().preparePlan(arming, halt());
    ASSERT_EQ(plan.creation.media.size(), 3u);
    EXPECT_EQ(plan.creation.media[0].role, Role::lastMicChunk);
    EXPECT_EQ(plan.creation.media[2].role, Role::systemAudio) << "enumeration order, not text order";
    EXPECT_EQ(plan.creation.media[1].sha256, SHA256Digest::hex(wav(10)));
    EXPECT_EQ(plan.creation.lastMicChunkTiming, (MeetingStopChunkTiming{4800, 3}));
    const MeetingStopManifest promoting = store().loadManifest(plan.promotingManifestURL, "promoting");
    EXPECT_EQ(promoting.schemaVersion, 2);
    EXPECT_EQ(promoting.media[1].role, "raw_mic");
    EXPECT_EQ(promoting.media[2].role, "system_audio");
    EXPECT_EQ(store().loadManifest(plan.haltedManifestURL, "halted").media[0].byteCount, wav(3).size());
    expectPromotingChain();
    EXPECT_EQ(store().preparePlan(arming, halt()).creation, plan.creation) << "a repeat finds its own manifests";

    const MeetingStopMediaPromotion promotion = store().promote(plan);
    EXPECT_EQ(promotion.targetReceipts().size(), 3u);
    EXPECT_EQ(promotion.halt.rawStreamingMicURL, jobDirectory() / "raw_mic.wav");
    EXPECT_FALSE(promotion.halt.retainedRecordingURL);

    promotion.removeExactMediaAfterCompletion(trusted(), store());
    EXPECT_FALSE(fs::exists(jobDirectory())) << "the emptied job folder goes too";
    EXPECT_FALSE(fs::exists(trusted() / "mic.wav"));
    EXPECT_NO_THROW(promotion.removeExactMediaAfterCompletion(trusted(), store())) << "gone counts as removed";
}

TEST_F(MeetingStopPlanTests, AHaltThatDisagreesWithItsFilesFailsAfterTheIntent) {
    const MeetingStopMediaArming arming = armThree(store());
    StopCheckpoint::HaltArtifacts wrongCount = halt();
    wrongCount.lastChunkTiming->sampleCount = 4;
    expectFailure([&] { store().preparePlan(arming, wrongCount); }, Failure::invalidManifest());
    EXPECT_TRUE(fs::exists(jobDirectory() / "stop-job-intent.json"));
    EXPECT_FALSE(fs::exists(jobDirectory() / "stop-job-halted.json"));

    StopCheckpoint::HaltArtifacts noTiming = halt();
    noTiming.lastChunkTiming.reset();
    fs::remove(jobDirectory() / "stop-job-intent.json");
    expectFailure([&] { store().preparePlan(arming, noTiming); }, Failure::invalidManifest());
    EXPECT_FALSE(fs::exists(jobDirectory() / "stop-job-intent.json")) << "refused before publishing";

    MeetingStopMediaArming elsewhere = arming;
    elsewhere.directoryURL = store().stopJobDirectory(7, testing::kJobID);
    expectFailure([&] { store().preparePlan(elsewhere, halt()); }, Failure::invalidManifest());
}

TEST_F(MeetingStopPlanTests, ARecordingReplacedAfterArmingIsRetiredButStaysProtected) {
    const MeetingStopMediaArming arming = armThree(store());
    const fs::path replacement = writeSource("new-system.wav", wav(8, 's'));
    fs::rename(replacement, trusted() / "system.wav");
    StopCheckpoint::HaltArtifacts dropped = halt();
    dropped.lastRawMicURL.reset();
    dropped.lastChunkTiming.reset();
    const MeetingStopMediaPlan plan = store().preparePlan(arming, dropped);
    const MeetingStopManifest promoting = store().loadManifest(plan.promotingManifestURL, "promoting");
    const std::vector<std::string> retired{(trusted() / "chunk.wav").string(), (trusted() / "system.wav").string()};
    EXPECT_EQ(promoting.retiredArmedPaths, retired);
    for (const std::string& path : retired) {
        EXPECT_NE(std::find(promoting.protectedPaths.begin(), promoting.protectedPaths.end(), path),
                  promoting.protectedPaths.end());
    }
}

TEST_F(MeetingStopPlanTests, TheSavedRecordingIsAnExactCopyAndNeverReplacesAForeignFile) {
    const MeetingStopMediaPromotion promotion = store().promote(store().preparePlan(armThree(store()), halt()));
    const MeetingStopDurableFile& mic = promotion.files.at(1);
    ASSERT_EQ(mic.seed.role, Role::rawMic);
    const fs::path saved = support() / "meeting-recordings" / ("stop-" + testing::kJobID.lowercaseText() + ".wav");

    testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
        store([&](const MeetingStopMediaFileBoundary& boundary) {
            if (boundary.kind == Kind::afterSavedRecordingFileSync) steps.stop("synced");
        }).prepareSavedRecording(mic, testing::kJobID);
    });
    ASSERT_EQ(child.nextReport(), "synced");
    child.kill();
    EXPECT_FALSE(fs::exists(saved));
    EXPECT_EQ(store().prepareSavedRecording(mic, testing::kJobID), saved) << "the synced staging copy is renamed";
    EXPECT_EQ(testing::readTextFile(saved), wav(10));
    EXPECT_EQ(testing::directoryNames(saved.parent_path()), std::set<std::string>{saved.filename().string()});
    EXPECT_EQ(store().prepareSavedRecording(mic, testing::kJobID), saved);

    testing::writeTextFile(saved, wav(10, 'z'));
    expectFailure([&] { store().prepareSavedRecording(mic, testing::kJobID); }, Failure::mismatchedContent());
    EXPECT_EQ(testing::readTextFile(saved), wav(10, 'z'));
}

TEST_F(MeetingStopPlanTests, AStopKilledAtEachPublicationConvergesOnTheNextRun) {
    for (const Kind point : {Kind::afterIntentManifestRename, Kind::afterFinalizedSourceSync, Kind::afterHaltedManifestRename,
                             Kind::afterSourceSync, Kind::afterPromotingManifestRename}) {
        fs::remove_all(support() / "meeting-recovery");
        const MeetingStopMediaArming arming = armThree(store());
        testing::ForkedChild child([&](testing::ForkedChild::Steps& steps) {
            store([&](const MeetingStopMediaFileBoundary& boundary) {
                if (boundary.kind == point) steps.stop("stopped");
            }).preparePlan(arming, halt());
        });
        ASSERT_EQ(child.nextReport(), "stopped");
        child.kill();
        EXPECT_NO_THROW(store().preparePlan(arming, halt()));
        expectPromotingChain();
    }
}

}  // namespace
}  // namespace tandrel
