#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "StopDurabilityFixture.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::expectFailure;
using Failure = MeetingStopMediaDurabilityError;

class MeetingStopManifestTests : public testing::StopDurabilityFixture {
protected:
    // A valid promoting manifest of the fixture's job with two media and a transcription context.
    MeetingStopManifest promoting() const {
        const fs::path directory = jobDirectory();
        MeetingStopManifest manifest;
        manifest.schemaVersion = 2;
        manifest.state = "promoting";
        manifest.jobID = testing::kJobID.lowercaseText();
        manifest.sessionID = testing::kSessionID.lowercaseText();
        manifest.meetingID = testing::kMeetingID;
        manifest.savePolicy = "always";
        manifest.meetingStartMilliseconds = 1'700'000'000'250;
        manifest.recordedAtMilliseconds = 1'700'000'000'250;
        manifest.endedAtMilliseconds = 1'700'000'060'000;
        manifest.lastMicChunkStartSample = 16000;
        manifest.lastMicChunkSampleCount = 320;
        const std::string digest(64, 'a');
        manifest.media = {
            {"last_mic_chunk", (trusted() / "chunk.wav").string(), (directory / "last_mic_chunk.wav").string(), 10,
             digest, 0, 7},
            {"raw_mic", (trusted() / "mic.wav").string(), (directory / "raw_mic.wav").string(), 20, digest, 5, 8},
        };
        std::set<std::string> paths{manifest.media[0].sourcePath, manifest.media[1].sourcePath};
        for (const MeetingStopMediaRole role : allMeetingStopMediaRoles) {
            paths.insert(MeetingStopMediaDurabilityStore::targetURL(directory, role).string());
        }
        manifest.protectedPaths.assign(paths.begin(), paths.end());
        manifest.transcriptionBackend = "whisper";
        manifest.transcriptionModel = "base.en";
        manifest.transcriptionLanguage = "en";
        return manifest;
    }
};

TEST_F(MeetingStopManifestTests, TheFileNestsTheHashedPayloadBytesAndDecodesBackToTheSameBytes) {
    const MeetingStopManifest manifest = promoting();
    const std::string payload = MeetingStopManifestCoding::encodePayload(manifest);
    const std::string file = MeetingStopManifestCoding::encodeFile(manifest);

    EXPECT_EQ(file, "{\"payload\":" + payload + ",\"payloadSHA256\":\"" + SHA256Digest::hex(payload) + "\"}");
    EXPECT_EQ(payload.find(' '), std::string::npos);
    EXPECT_EQ(payload.rfind("{\"endedAtMilliseconds\":1700000060000,\"jobID\":", 0), 0u);
    EXPECT_NE(payload.find("\"byteCount\":10,\"role\":\"last_mic_chunk\",\"sha256\""), std::string::npos);
    EXPECT_NE(payload.find("\"sourcePath\":\"\\/"), std::string::npos) << "every solidus is escaped";
    EXPECT_NE(payload.find("\"retiredArmedPaths\":[]"), std::string::npos);
    EXPECT_EQ(payload.find("lastSystemChunk"), std::string::npos) << "absent optionals are omitted";

    const MeetingStopManifestEnvelope decoded = MeetingStopManifestCoding::decodeFile(file);
    EXPECT_EQ(decoded.payload, manifest);
    EXPECT_EQ(MeetingStopManifestCoding::encodePayload(decoded.payload), payload);
    EXPECT_EQ(MeetingStopManifestCoding::encodeFile(decoded.payload), file);
}

TEST_F(MeetingStopManifestTests, DecodingRefusesMissingOrMistypedMembersAndReadsNullAsAbsent) {
    const nlohmann::json valid = nlohmann::json::parse(MeetingStopManifestCoding::encodeFile(promoting()));
    const std::vector<std::pair<std::string, std::function<void(nlohmann::json&)>>> broken{
        {"missing media", [](auto& file) { file["payload"].erase("media"); }},
        {"text meeting id", [](auto& file) { file["payload"]["meetingID"] = "42"; }},
        {"negative inode", [](auto& file) { file["payload"]["media"][0]["sourceInode"] = -1; }},
        {"fractional start", [](auto& file) { file["payload"]["meetingStartMilliseconds"] = 1.5; }},
        {"null state", [](auto& file) { file["payload"]["state"] = nullptr; }},
        {"missing hash", [](auto& file) { file.erase("payloadSHA256"); }},
    };
    for (const auto& [name, change] : broken) {
        nlohmann::json file = valid;
        change(file);
        EXPECT_THROW(MeetingStopManifestCoding::decodeFile(file.dump()), nlohmann::json::exception) << name;
    }
    nlohmann::json withNull = valid;
    withNull["payload"]["lastSystemChunkStartSample"] = nullptr;
    withNull["payload"]["unknownMember"] = true;
    EXPECT_EQ(MeetingStopManifestCoding::decodeFile(withNull.dump()).payload, promoting());
    EXPECT_THROW(MeetingStopManifestCoding::decodeFile("{\"payload\":"), nlohmann::json::exception);
}

TEST_F(MeetingStopManifestTests, ValidationRefusesEachBrokenRule) {
    fs::create_directories(jobDirectory());
    const MeetingStopMediaDurabilityStore durability = store();
    EXPECT_NO_THROW(durability.validateManifest(promoting(), jobDirectory()));
    const auto invalidManifest = Failure::invalidManifest();
    const std::vector<std::tuple<std::string, std::function<void(MeetingStopManifest&)>, Failure>> cases{
        {"schema 1 with a context", [](auto& m) { m.schemaVersion = 1; }, invalidManifest},
        {"empty model", [](auto& m) { m.transcriptionModel = ""; }, invalidManifest},
        {"upper-case job id", [](auto& m) { m.jobID = testing::kJobID.uppercaseText(); }, invalidManifest},
        {"meeting id 0", [](auto& m) { m.meetingID = 0; }, invalidManifest},
        {"unknown save policy", [](auto& m) { m.savePolicy = "sometimes"; }, invalidManifest},
        {"recorded differs from start", [](auto& m) { m.recordedAtMilliseconds += 1; }, invalidManifest},
        {"promoting without end", [](auto& m) { m.endedAtMilliseconds.reset(); }, invalidManifest},
        {"end before start", [](auto& m) { m.endedAtMilliseconds = 1; }, invalidManifest},
        {"chunk start -1", [](auto& m) { m.lastMicChunkStartSample = -1; }, invalidManifest},
        {"chunk count 0", [](auto& m) { m.lastMicChunkSampleCount = 0; }, invalidManifest},
        {"chunk beyond the range",
         [](auto& m) { m.lastMicChunkStartSample = std::numeric_limits<std::int64_t>::max(); }, invalidManifest},
        {"start without count", [](auto& m) { m.lastMicChunkSampleCount.reset(); }, invalidManifest},
        {"chunk entry without timing",
         [](auto& m) {
             m.lastMicChunkStartSample.reset();
             m.lastMicChunkSampleCount.reset();
         },
         invalidManifest},
        {"inode 0", [](auto& m) { m.media[0].sourceInode = 0; }, invalidManifest},
        {"short digest", [](auto& m) { m.media[0].sha256 = std::string(63, 'a'); }, invalidManifest},
        {"upper-case digest", [](auto& m) { m.media[0].sha256 = std::string(64, 'A'); }, invalidManifest},
        {"same identity twice", [](auto& m) { m.media[1].sourceDevice = 0, m.media[1].sourceInode = 7; }, invalidManifest},
        {"unsorted protected paths",
         [](auto& m) { std::swap(m.protectedPaths.front(), m.protectedPaths.back()); }, invalidManifest},
        {"a target left unprotected", [](auto& m) { m.protectedPaths.pop_back(); }, invalidManifest},
        {"source outside the temporary root",
         [this](auto& m) {
             m.media[1].sourcePath = (support() / "mic.wav").string();
             m.protectedPaths.clear();
         },
         Failure::invalidPath()},
    };
    for (const auto& [name, change, expected] : cases) {
        MeetingStopManifest manifest = promoting();
        change(manifest);
        SCOPED_TRACE(name);
        expectFailure([&] { durability.validateManifest(manifest, jobDirectory()); }, expected);
    }
    MeetingStopManifest deviceZero = promoting();
    deviceZero.media[1].sourceDevice = 0;
    EXPECT_NO_THROW(durability.validateManifest(deviceZero, jobDirectory())) << "a device number of 0 is allowed";
}

class MeetingStopPublicationTests : public MeetingStopManifestTests {
protected:
    void SetUp() override {
        fs::create_directories(jobDirectory());
        fs::permissions(support() / "meeting-recovery", fs::perms::owner_all);
        fs::permissions(jobDirectory().parent_path(), fs::perms::owner_all);
        fs::permissions(jobDirectory(), fs::perms::owner_all);
    }
    fs::path destination() const { return jobDirectory() / "stop-job-promoting.json"; }
    fs::path staging() const { return MeetingStopMediaDurabilityStore::stagingURL(destination()); }
    void writePrivate(const fs::path& file, const std::string& content) const {
        testing::writeTextFile(file, content);
        ::chmod(file.c_str(), 0600);
    }
};

TEST_F(MeetingStopPublicationTests, PublishingIsIdempotentAndNeverReplacesOtherContent) {
    const MeetingStopMediaDurabilityStore durability = store();
    durability.publishManifest(promoting(), destination());
    EXPECT_EQ(testing::permissionBits(destination()), 0600u);
    EXPECT_EQ(durability.loadManifest(destination(), "promoting"), promoting());
    EXPECT_FALSE(fs::exists(staging()));
    const std::string bytes = testing::readTextFile(destination());

    EXPECT_NO_THROW(durability.publishManifest(promoting(), destination()));
    MeetingStopManifest other = promoting();
    other.savePolicy = "never";
    expectFailure([&] { durability.publishManifest(other, destination()); }, Failure::invalidManifest());
    EXPECT_EQ(testing::readTextFile(destination()), bytes);
    expectFailure([&] { durability.loadManifest(destination(), "halted"); }, Failure::invalidManifest());
}

TEST_F(MeetingStopPublicationTests, AStagingFileLeftByACrashIsFinishedOrRefused) {
    const MeetingStopMediaDurabilityStore durability = store();
    writePrivate(staging(), MeetingStopManifestCoding::encodeFile(promoting()));
    durability.publishManifest(promoting(), destination());
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(durability.loadManifest(destination(), "promoting"), promoting());

    const fs::path armed = jobDirectory() / "stop-job-armed.json";
    MeetingStopManifest other = promoting();
    other.state = "armed";
    other.endedAtMilliseconds.reset();
    for (auto& entry : other.media) {
        entry.byteCount.reset();
        entry.sha256.reset();
    }
    MeetingStopManifest different = other;
    different.savePolicy = "never";
    writePrivate(MeetingStopMediaDurabilityStore::stagingURL(armed), MeetingStopManifestCoding::encodeFile(different));
    expectFailure([&] { durability.publishManifest(other, armed); }, Failure::invalidManifest());
    expectFailure([&] { durability.publishArmedManifest(other, armed); }, Failure::invalidManifest());
    EXPECT_TRUE(fs::exists(MeetingStopMediaDurabilityStore::stagingURL(armed))) << "valid other content stays";

    // A torn staging file (a crash in the middle of its write) is repaired once.
    const std::string whole = MeetingStopManifestCoding::encodeFile(other);
    writePrivate(MeetingStopMediaDurabilityStore::stagingURL(armed), whole.substr(0, whole.size() / 2));
    EXPECT_THROW(durability.publishManifest(other, armed), nlohmann::json::exception);
    durability.publishArmedManifest(other, armed);
    EXPECT_FALSE(fs::exists(MeetingStopMediaDurabilityStore::stagingURL(armed)));
    EXPECT_EQ(durability.loadManifest(armed, "armed"), other);
}

TEST_F(MeetingStopPublicationTests, LoadingTrustsNeitherTheFileNorItsHash) {
    const MeetingStopMediaDurabilityStore durability = store();
    const std::string payload = MeetingStopManifestCoding::encodePayload(promoting());
    const nlohmann::json pretty = nlohmann::json::parse(payload);
    const std::vector<std::pair<std::string, std::string>> badHashes{
        {"upper-case hash", "{\"payload\":" + payload + ",\"payloadSHA256\":\"" + [&] {
             std::string hex = SHA256Digest::hex(payload);
             for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return hex;
         }() + "\"}"},
        {"hash of pretty JSON", "{\"payload\":" + payload + ",\"payloadSHA256\":\"" + SHA256Digest::hex(pretty.dump(2)) + "\"}"},
        {"empty file", ""},
        {"over the limit", std::string(MeetingStopMediaDurabilityStore::kManifestByteLimit + 1, ' ')},
    };
    for (const auto& [name, content] : badHashes) {
        writePrivate(destination(), content);
        SCOPED_TRACE(name);
        expectFailure([&] { durability.loadManifest(destination(), "promoting"); }, Failure::invalidManifest());
    }
    // Exactly the limit is read (and then fails as JSON, not on its size).
    writePrivate(destination(), MeetingStopManifestCoding::encodeFile(promoting()) +
                                    std::string(MeetingStopMediaDurabilityStore::kManifestByteLimit -
                                                    MeetingStopManifestCoding::encodeFile(promoting()).size(),
                                                ' '));
    EXPECT_EQ(durability.loadManifest(destination(), "promoting"), promoting());

    writePrivate(destination(), MeetingStopManifestCoding::encodeFile(promoting()));
    ::chmod(destination().c_str(), 0640);
    expectFailure([&] { durability.loadManifest(destination(), "promoting"); }, Failure::invalidIdentity());
    ::chmod(destination().c_str(), 0600);
    const fs::path link = jobDirectory() / "stop-job-halted.json";
    fs::create_symlink(destination(), link);
    expectFailure([&] { durability.loadManifest(link, "promoting"); }, Failure::systemCall(ELOOP));
}

TEST_F(MeetingStopPublicationTests, OwnedRemovalChecksTheFileJustBeforeTheUnlink) {
    const fs::path file = jobDirectory() / ".raw_mic.promoting";
    writePrivate(file, "audio");
    const fs::path replacement = jobDirectory() / "replacement";
    writePrivate(replacement, "other");
    const MeetingStopMediaDurabilityStore swapping = store([&](const MeetingStopMediaFileBoundary& boundary) {
        if (boundary.kind == MeetingStopMediaFileBoundary::Kind::beforeStagingUnlink) {
            fs::rename(replacement, file);
        }
    });
    expectFailure([&] { swapping.removeOwnedRegularFile(file); }, Failure::invalidIdentity());
    EXPECT_EQ(testing::readTextFile(file), "other");
    store().removeOwnedRegularFile(file);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NO_THROW(store().removeOwnedRegularFile(file)) << "an absent file counts as removed";
}

}  // namespace
}  // namespace tandrel
