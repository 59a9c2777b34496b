#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "Support/ForkedChild.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManagerError.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Report = TemporaryArtifactManager::GarbageCollectionReport;

constexpr const char* kOwnSession = "11111111-2222-4333-8444-555555555555";
constexpr const char* kDeadSession = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
constexpr double kDay = 86400;
const TemporaryArtifactIdentity kIdentity{"com.pavik.tandrel", "Velloro"};
const double kNowSeconds = 1'700'000'000;

class TemporaryArtifactGarbageCollectionTest : public ::testing::Test {
protected:
    TemporaryArtifactManager manager(double nowSeconds = kNowSeconds, const char* sessionID = kOwnSession) {
        return TemporaryArtifactManager(root_.path(), kIdentity, sessionID, TemporaryArtifactManager::defaultExpirationInterval,
                                        [nowSeconds] { return dateFromSecondsSince1970(nowSeconds); });
    }
    fs::path installation(const TemporaryArtifactIdentity& identity = kIdentity) const {
        return root_ / "tandrel-owned-artifacts-v1" / identity.folderName();
    }

    // A session folder as a process of this installation leaves it, created `ageSeconds` ago.
    fs::path makeSession(const std::string& name, double ageSeconds, nlohmann::json overrides = nlohmann::json::object(),
                         const TemporaryArtifactIdentity& identity = kIdentity) {
        const fs::path session = installation(identity) / name;
        fs::create_directories(session / "meeting-microphone-chunks");
        fs::create_directories(session / "system-audio");
        for (fs::path directory = session; directory != root_.path(); directory = directory.parent_path()) {
            fs::permissions(directory, fs::perms::owner_all);
        }
        nlohmann::json metadata = {{"schemaVersion", 1},
                                   {"bundleIdentifier", identity.bundleIdentifier},
                                   {"supportDirectoryName", identity.supportDirectoryName},
                                   {"sessionID", name},
                                   {"createdAt", (kNowSeconds - ageSeconds) * 1000}};
        metadata.update(overrides);
        testing::writeTextFile(session / ".lease.json", metadata.dump());
        testing::writeTextFile(session / ".lease.lock", "");
        // More than a WAV header: samples someone may want back.
        testing::writeTextFile(session / "meeting-microphone-chunks/A.wav", std::string(64, 'a'));
        testing::writeTextFile(session / "system-audio/B.wav", std::string(64, 'b'));
        return session;
    }

    testing::TemporaryDirectory root_;
};

TEST_F(TemporaryArtifactGarbageCollectionTest, WithoutAnInstallationFolderNothingHappens) {
    EXPECT_EQ(manager().collectGarbage({}), (Report{0, 0, 0}));
    EXPECT_TRUE(fs::is_empty(root_.path()));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, RemovesADeadOldIntactSessionCompletely) {
    const fs::path dead = makeSession(kDeadSession, 7 * kDay);
    const fs::path young = makeSession("BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE", 7 * kDay - 1);
    EXPECT_EQ(manager().collectGarbage({}), (Report{2, 1, 1}));
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(young / "system-audio/B.wav"));
}

// A dead session without audio (files no longer than a WAV header, as a stop that kept its audio
// elsewhere leaves them) goes at the first collection; one with audio waits out the interval.
TEST_F(TemporaryArtifactGarbageCollectionTest, ADeadSessionWithoutAudioGoesAtOnce) {
    const fs::path empty = makeSession(kDeadSession, 60);
    testing::writeTextFile(empty / "meeting-microphone-chunks/A.wav", std::string(44, 'h'));
    fs::remove(empty / "system-audio/B.wav");
    const fs::path recorded = makeSession("BBBBBBBB-BBBB-4CCC-8DDD-EEEEEEEEEEEE", 60);
    testing::writeTextFile(recorded / "system-audio/B.wav", std::string(45, 'h'));
    fs::remove(recorded / "meeting-microphone-chunks/A.wav");
    EXPECT_EQ(manager().collectGarbage({}), (Report{2, 1, 1}));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(fs::exists(recorded / "system-audio/B.wav"));

    // A live process's session stays, audio or not.
    testing::ForkedChild other([this](testing::ForkedChild::Steps& steps) {
        auto owner = manager(kNowSeconds - 60, kDeadSession);
        owner.makeArtifactURL(TemporaryArtifactCategory::appScopedMicrophone, "wav");
        steps.stop("leased");
    });
    ASSERT_EQ(other.nextReport(), "leased");
    EXPECT_EQ(manager().collectGarbage({}), (Report{2, 0, 2}));
    other.kill();
    EXPECT_EQ(manager().collectGarbage({}), (Report{2, 1, 1}));
    EXPECT_FALSE(fs::exists(installation() / kDeadSession));
}

// Two channels of the application share the temporary root: each has its own folder there, and
// one channel's collection never removes the other's dead sessions.
TEST_F(TemporaryArtifactGarbageCollectionTest, ChannelsSideBySideCollectOnlyTheirOwnSessions) {
    const auto channel = [](const char* supportName) {
        AppIdentity build;
        build.supportDirectoryOverride = supportName;
        return TemporaryArtifactIdentity::application(build);
    };
    const TemporaryArtifactIdentity dev = channel("Velloro Dev");
    const TemporaryArtifactIdentity canary = channel("Velloro Alpha");
    const auto channelManager = [&](const TemporaryArtifactIdentity& identity) {
        return std::make_unique<TemporaryArtifactManager>(root_.path(), identity, kOwnSession, kDay,
                                                          [] { return dateFromSecondsSince1970(kNowSeconds); });
    };
    const auto devManager = channelManager(dev);
    const auto canaryManager = channelManager(canary);
    const fs::path devArtifact = devManager->makeArtifactURL(TemporaryArtifactCategory::systemAudio, "wav");
    const fs::path canaryArtifact = canaryManager->makeArtifactURL(TemporaryArtifactCategory::systemAudio, "wav");
    EXPECT_NE(devManager->ownedArtifactRoot(), canaryManager->ownedArtifactRoot());
    EXPECT_EQ(devArtifact.string().rfind(installation(dev).string() + "/", 0), 0u) << devArtifact;
    EXPECT_EQ(canaryArtifact.string().rfind(installation(canary).string() + "/", 0), 0u) << canaryArtifact;

    const fs::path devDead = makeSession(kDeadSession, 30 * kDay, nlohmann::json::object(), dev);
    const fs::path canaryDead = makeSession(kDeadSession, 30 * kDay, nlohmann::json::object(), canary);
    EXPECT_EQ(canaryManager->collectGarbage({}), (Report{2, 1, 1}));
    EXPECT_FALSE(fs::exists(canaryDead));
    EXPECT_TRUE(fs::exists(devDead / "system-audio/B.wav"));
    EXPECT_EQ(devManager->collectGarbage({}), (Report{2, 1, 1}));
    EXPECT_FALSE(fs::exists(devDead));
    EXPECT_TRUE(fs::exists(devArtifact));
    EXPECT_TRUE(fs::exists(canaryArtifact));
}

// Last written `ageSeconds` before the collection's clock.
void setAge(const fs::path& file, double ageSeconds) {
    const timespec when{static_cast<time_t>(kNowSeconds - ageSeconds), 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// A kill between writing the lease record's staging file and its rename leaves the staging file,
// perhaps without any record: once older than the expiration interval it no longer keeps the
// session from being collected, while a younger one may belong to a write under way.
TEST_F(TemporaryArtifactGarbageCollectionTest, LeaseStagingLeftoversGoOnceOlderThanTheExpirationInterval) {
    // "." + ".lease.json" + "." + UUID + ".tmp", as the lease record is staged.
    const std::string staging = "..lease.json.0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9.tmp";
    const double old = 7 * kDay + 60;
    const double recent = 7 * kDay - 60;
    struct Case {
        const char* name;
        bool withRecord;
        std::vector<std::pair<std::string, double>> files;  // beside the record (name, age); the lock first
        bool collected;
    };
    const Case cases[] = {
        {"record and an old staging file", true, {{".lease.lock", old}, {staging, old}}, true},
        {"record and a recent staging file", true, {{".lease.lock", old}, {staging, recent}}, false},
        {"no record, an old lock and staging file", false, {{".lease.lock", old}, {staging, old}}, true},
        {"no record, an old lock alone", false, {{".lease.lock", old}}, true},
        {"no record, a recent staging file", false, {{".lease.lock", old}, {staging, recent}}, false},
        {"no record, a recent lock", false, {{".lease.lock", recent}, {staging, old}}, false},
        {"no record, no lock", false, {{staging, old}}, false},
        {"no record, the staging file of another name", false,
         {{".lease.lock", old}, {".notes.json.0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9.tmp", old}}, false},
        {"no record, a staging name without a UUID", false, {{".lease.lock", old}, {"..lease.json.1234.tmp", old}}, false},
        {"no record, but artifacts", false, {{".lease.lock", old}, {staging, old}, {"system-audio/B.wav", old}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path session = makeSession(kDeadSession, 30 * kDay);
        fs::remove_all(session / "meeting-microphone-chunks");
        fs::remove_all(session / "system-audio");
        fs::remove(session / ".lease.lock");
        if (!c.withRecord) {
            fs::remove(session / ".lease.json");
        }
        for (const auto& [name, age] : c.files) {
            fs::create_directories((session / name).parent_path());
            testing::writeTextFile(session / name, "{}");
            setAge(session / name, age);
        }
        EXPECT_EQ(manager().collectGarbage({}), (Report{1, c.collected ? 1 : 0, c.collected ? 0 : 1}));
        EXPECT_EQ(fs::exists(session), !c.collected);
        fs::remove_all(session);
    }
}

// A session whose lock a live process holds is never removed, however old its files look.
TEST_F(TemporaryArtifactGarbageCollectionTest, AnAbandonedLookingSessionWithAHeldLockStays) {
    const fs::path session = makeSession(kDeadSession, 30 * kDay);
    fs::remove_all(session / "meeting-microphone-chunks");
    fs::remove_all(session / "system-audio");
    fs::remove(session / ".lease.json");
    setAge(session / ".lease.lock", 30 * kDay);
    // flock belongs to the open file description: this one conflicts with the collection's own.
    const int held = open((session / ".lease.lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(manager().collectGarbage({}), (Report{1, 0, 1}));
    close(held);
    EXPECT_EQ(manager().collectGarbage({}), (Report{1, 1, 0}));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, KeepsSessionsWhoseLeaseDoesNotProveThem) {
    const std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"created in the future", {{"createdAt", (kNowSeconds + kDay) * 1000}}},
        {"another bundle", {{"bundleIdentifier", "com.pavik.tandrel.dev"}}},
        {"another support folder", {{"supportDirectoryName", "Velloro Dev"}}},
        {"a later schema", {{"schemaVersion", 2}}},
        {"another session", {{"sessionID", "CCCCCCCC-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}}},
        {"the name in another case", {{"sessionID", "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"}}},
        {"a date of the wrong type", {{"createdAt", "yesterday"}}},
    };
    for (const auto& [name, overrides] : cases) {
        SCOPED_TRACE(name);
        const fs::path session = makeSession(kDeadSession, 30 * kDay, overrides);
        EXPECT_EQ(manager().collectGarbage({}), (Report{1, 0, 1}));
        EXPECT_TRUE(fs::exists(session / ".lease.lock"));
        fs::remove_all(session);
    }
    const fs::path undecodable = makeSession(kDeadSession, 30 * kDay);
    testing::writeTextFile(undecodable / ".lease.json", "{not json");
    EXPECT_EQ(manager().collectGarbage({}), (Report{1, 0, 1}));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, KeepsSessionsOfUnexpectedShape) {
    testing::TemporaryDirectory elsewhere;
    testing::writeTextFile(elsewhere / "precious.txt", "not ours");
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        {"a link in a category", [&](const fs::path& s) { fs::create_symlink(elsewhere / "precious.txt", s / "system-audio/link.wav"); }},
        {"a link in the session", [&](const fs::path& s) { fs::create_directory_symlink(elsewhere.path(), s / "raw-microphone"); }},
        {"a nested folder", [](const fs::path& s) { fs::create_directory(s / "system-audio/nested"); }},
        {"an unknown entry", [](const fs::path& s) { testing::writeTextFile(s / "notes.txt", "x"); }},
        {"no lock file", [](const fs::path& s) { fs::remove(s / ".lease.lock"); }},
        {"a special file", [](const fs::path& s) { ASSERT_EQ(mkfifo((s / "system-audio/fifo").c_str(), 0600), 0); }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        const fs::path session = makeSession(kDeadSession, 30 * kDay);
        arrange(session);
        EXPECT_EQ(manager().collectGarbage({}), (Report{1, 0, 1}));
        EXPECT_TRUE(fs::exists(session / ".lease.json"));
        EXPECT_TRUE(fs::exists(elsewhere / "precious.txt"));
        fs::remove_all(session);
    }
}

TEST_F(TemporaryArtifactGarbageCollectionTest, KeepsSessionsHoldingReferencedPaths) {
    const fs::path session = makeSession(kDeadSession, 30 * kDay);
    testing::TemporaryDirectory links;
    fs::create_directory_symlink(session / "system-audio", links / "alias");
    const std::vector<std::string> references = {
        session.string(),
        (session / "system-audio/B.wav").string(),
        (session / "system-audio/../meeting-microphone-chunks/A.wav").string(),
        (links / "alias/B.wav").string(),  // resolves into the session
    };
    for (const std::string& reference : references) {
        EXPECT_EQ(manager().collectGarbage({reference, "/elsewhere/file.wav"}), (Report{1, 0, 1})) << reference;
    }
    // A sibling whose name only starts with the session's is no reference to it.
    EXPECT_EQ(manager().collectGarbage({session.string() + "X/file.wav"}), (Report{1, 1, 0}));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, ARelativeReferenceFailsThePassBeforeAnyDeletion) {
    const fs::path session = makeSession(kDeadSession, 30 * kDay);
    try {
        manager().collectGarbage({"/absolute.wav", "relative/file.wav"});
        ADD_FAILURE() << "no error";
    } catch (const TemporaryArtifactManagerError& error) {
        EXPECT_EQ(error.errorCase(), TemporaryArtifactManagerError::Case::invalidReferencedPath);
    }
    EXPECT_TRUE(fs::exists(session));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, CountsForeignEntriesAndKeepsThemAndTheOwnSession) {
    makeSession(kOwnSession, 365 * kDay);
    testing::writeTextFile(installation() / "readme.txt", "x");
    fs::create_directory(installation() / "not-a-uuid");
    EXPECT_EQ(manager().collectGarbage({}), (Report{3, 0, 3}));
    EXPECT_TRUE(fs::exists(installation() / kOwnSession / ".lease.json"));
}

TEST_F(TemporaryArtifactGarbageCollectionTest, RefusesARootThatIsALinkOrNotPrivate) {
    testing::TemporaryDirectory elsewhere;
    makeSession(kDeadSession, 30 * kDay);
    const fs::path ownedRoot = root_ / "tandrel-owned-artifacts-v1";
    fs::rename(ownedRoot, elsewhere / "moved");
    fs::create_directory_symlink(elsewhere / "moved", ownedRoot);
    EXPECT_THROW(manager().collectGarbage({}), TemporaryArtifactManagerError);
    EXPECT_TRUE(fs::exists(elsewhere / "moved" / kIdentity.folderName() / kDeadSession));

    fs::remove(ownedRoot);
    fs::rename(elsewhere / "moved", ownedRoot);
    fs::permissions(installation(), fs::perms::all);
    EXPECT_THROW(manager().collectGarbage({}), TemporaryArtifactManagerError);
    EXPECT_TRUE(fs::exists(installation() / kDeadSession));
}

// A real second process holds its session's lease; only its death makes the session collectable.
TEST_F(TemporaryArtifactGarbageCollectionTest, ASessionLeasedByALiveProcessSurvivesUntilThatProcessDies) {
    testing::ForkedChild other([this](testing::ForkedChild::Steps& steps) {
        auto owner = manager(kNowSeconds - 30 * kDay, kDeadSession);
        owner.makeArtifactURL(TemporaryArtifactCategory::appScopedMicrophone, "wav");
        steps.stop("leased");
    });
    ASSERT_EQ(other.nextReport(), "leased");
    const fs::path session = installation() / kDeadSession;

    EXPECT_EQ(manager().collectGarbage({}), (Report{1, 0, 1}));
    EXPECT_TRUE(fs::exists(session / "app-scoped-microphone"));

    other.kill();
    EXPECT_EQ(manager().collectGarbage({}), (Report{1, 1, 0}));
    EXPECT_FALSE(fs::exists(session));
}

}  // namespace
}  // namespace tandrel
