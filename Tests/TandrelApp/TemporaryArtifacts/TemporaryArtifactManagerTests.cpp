#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"
#include "TandrelApp/TemporaryArtifacts/POSIXTemporaryArtifactLockProvider.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManagerError.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ManagerCase = TemporaryArtifactManagerError::Case;

constexpr const char* kSessionID = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
const Date kNow = dateFromSecondsSince1970(1'700'000'000.25);

template <typename Body>
void expectManagerError(ManagerCase expected, Body&& body) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const TemporaryArtifactManagerError& error) {
        EXPECT_EQ(error.errorCase(), expected);
    }
}

// Answers with whatever the test scripts, then behaves like the real provider.
class ScriptedLockProvider : public TemporaryArtifactLockProviding {
public:
    std::vector<TemporaryArtifactLockAttempt> script;
    TemporaryArtifactLockAttempt tryAcquire(const fs::path& lockFile, bool createIfMissing) override {
        if (!script.empty()) {
            auto next = std::move(script.front());
            script.erase(script.begin());
            return next;
        }
        return real_.tryAcquire(lockFile, createIfMissing);
    }

private:
    POSIXTemporaryArtifactLockProvider real_;
};

class TemporaryArtifactManagerTest : public ::testing::Test {
protected:
    TemporaryArtifactManager makeManager(std::shared_ptr<TemporaryArtifactLockProviding> provider =
                                             TemporaryArtifactManager::defaultLockProvider()) {
        return TemporaryArtifactManager(root_.path(), TemporaryArtifactIdentity{"com.pavik.tandrel", "Velloro"}, kSessionID,
                                        TemporaryArtifactManager::defaultExpirationInterval, [] { return kNow; },
                                        TemporaryArtifactManager::defaultArtifactID(), std::move(provider));
    }
    fs::path ownedRoot() const { return root_ / "tandrel-owned-artifacts-v1"; }
    fs::path installation() const {
        return ownedRoot() / TemporaryArtifactIdentity{"com.pavik.tandrel", "Velloro"}.folderName();
    }
    fs::path session() const { return installation() / kSessionID; }

    testing::TemporaryDirectory root_;
};

TEST_F(TemporaryArtifactManagerTest, FirstArtifactEstablishesTheLeasedSession) {
    auto manager = makeManager();
    EXPECT_EQ(manager.ownedArtifactRoot(), installation());
    EXPECT_FALSE(fs::exists(ownedRoot()));  // computing the root touches nothing

    const fs::path first = manager.makeArtifactURL(TemporaryArtifactCategory::appScopedMicrophone, "wav");
    const fs::path second = manager.makeArtifactURL(TemporaryArtifactCategory::appScopedMicrophone, "wav");
    const fs::path other = manager.makeArtifactURL(TemporaryArtifactCategory::systemAudio, "m4a");

    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), session() / "app-scoped-microphone");
    EXPECT_EQ(other.parent_path(), session() / "system-audio");
    EXPECT_TRUE(std::regex_match(first.filename().string(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav")));
    for (const fs::path& file : {first, second, other}) {
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(fs::file_size(file), 0u);
        EXPECT_EQ(testing::permissionBits(file), 0600u);
    }
    for (const fs::path& directory : {ownedRoot(), installation(), session(), first.parent_path()}) {
        EXPECT_EQ(testing::permissionBits(directory), 0700u) << directory;
    }
    EXPECT_TRUE(fs::is_regular_file(session() / ".lease.lock"));

    const auto metadata = nlohmann::json::parse(testing::readTextFile(session() / ".lease.json"));
    EXPECT_EQ(metadata, (nlohmann::json{{"schemaVersion", 1},
                                        {"bundleIdentifier", "com.pavik.tandrel"},
                                        {"supportDirectoryName", "Velloro"},
                                        {"sessionID", kSessionID},
                                        {"createdAt", 1'700'000'000'250.0}}));
    EXPECT_EQ(testing::readTextFile(session() / ".lease.json").find(' '), std::string::npos);  // compact

    // The process holds the session's lock: another open file description cannot take it.
    POSIXTemporaryArtifactLockProvider provider;
    EXPECT_TRUE(std::holds_alternative<TemporaryArtifactLockBusy>(provider.tryAcquire(session() / ".lease.lock", false)));
}

TEST_F(TemporaryArtifactManagerTest, RefusesExtensionsThatAreNotAlphanumericBeforeTouchingAnything) {
    auto manager = makeManager();
    for (const char* extension : {"", "w-v", ".wav", "wa v", "wav/", "w.v"}) {
        expectManagerError(ManagerCase::invalidArtifactExtension,
                           [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, extension); });
    }
    EXPECT_FALSE(fs::exists(ownedRoot()));
    EXPECT_NO_THROW(manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "w\xC3\xA4v2"));
}

TEST_F(TemporaryArtifactManagerTest, RefusesFoldersThatAreLinksForeignOrShared) {
    testing::TemporaryDirectory elsewhere;
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    struct Arrangement {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Arrangement> arrangements = {
        {"owned root is a link", [&] { fs::create_directory_symlink(elsewhere.path(), ownedRoot()); }},
        {"installation folder is a link",
         [&] {
             fs::create_directories(ownedRoot());
             fs::permissions(ownedRoot(), fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere.path(), installation());
         }},
        {"session folder is a link",
         [&] {
             fs::create_directories(installation());
             fs::permissions(ownedRoot(), fs::perms::owner_all);
             fs::permissions(installation(), fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere.path(), session());
         }},
        {"owned root is a file", [&] { testing::writeTextFile(ownedRoot(), "x"); }},
        {"owned root belongs to another user",
         [&] {
             fs::create_directory(ownedRoot());
             fs::permissions(ownedRoot(), fs::perms::owner_all);
             ASSERT_EQ(chown(ownedRoot().c_str(), 4242, 4242), 0);
         }},
        {"owned root may be entered by others",
         [&] {
             fs::create_directory(ownedRoot());
             fs::permissions(ownedRoot(), fs::perms::all);
         }},
        {"temporary root may be entered by others", [&] { fs::permissions(root_.path(), fs::perms::all); }},
    };
    for (const auto& arrangement : arrangements) {
        SCOPED_TRACE(arrangement.name);
        fs::remove_all(ownedRoot());
        fs::permissions(root_.path(), fs::perms::owner_all);
        arrangement.arrange();
        auto manager = makeManager();
        expectManagerError(ManagerCase::invalidFilesystemEntry,
                           [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"); });
        EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    }
}

TEST_F(TemporaryArtifactManagerTest, ALinkInPlaceOfTheLockFileMakesTheLeaseUnavailable) {
    testing::TemporaryDirectory elsewhere;
    testing::writeTextFile(elsewhere / "target", "");
    fs::create_directories(session());
    for (const fs::path& directory : {ownedRoot(), installation(), session()}) {
        fs::permissions(directory, fs::perms::owner_all);
    }
    fs::create_symlink(elsewhere / "target", session() / ".lease.lock");
    auto manager = makeManager();
    expectManagerError(ManagerCase::leaseUnavailable, [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"); });

    fs::remove(session() / ".lease.lock");
    fs::create_directory(session() / ".lease.json");
    expectManagerError(ManagerCase::invalidFilesystemEntry,
                       [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"); });
}

TEST_F(TemporaryArtifactManagerTest, AFailedLeaseIsNotKeptAndTheNextRequestTriesAgain) {
    auto provider = std::make_shared<ScriptedLockProvider>();
    provider->script.emplace_back(TemporaryArtifactLockBusy{});
    provider->script.emplace_back(TemporaryArtifactLockUnavailable{});
    auto manager = makeManager(provider);
    for (int attempt = 0; attempt < 2; ++attempt) {
        expectManagerError(ManagerCase::leaseUnavailable,
                           [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"); });
        EXPECT_FALSE(fs::exists(session() / ".lease.json"));
    }
    EXPECT_NO_THROW(manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"));
    EXPECT_TRUE(fs::exists(session() / ".lease.json"));
}

TEST_F(TemporaryArtifactManagerTest, ANameAlreadyTakenFailsTheCreationButKeepsTheLease) {
    int calls = 0;
    TemporaryArtifactManager manager(root_.path(), TemporaryArtifactIdentity::application(), kSessionID,
                                     TemporaryArtifactManager::defaultExpirationInterval, [] { return kNow; },
                                     [&calls] { return ++calls < 3 ? "D5C0A9D4-0E4B-4A31-9A36-3E7F8C8B1C11" : "D5C0A9D4-0E4B-4A31-9A36-3E7F8C8B1C12"; });
    EXPECT_NO_THROW(manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"));
    expectManagerError(ManagerCase::fileCreationFailed, [&] { manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"); });
    EXPECT_NO_THROW(manager.makeArtifactURL(TemporaryArtifactCategory::rawMicrophone, "wav"));
}

class UserTemporaryDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = getenv(name)) {
                saved_.emplace_back(name, value);
            }
            unsetenv(name);
        }
        setenv("HOME", home_.path().c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : kVariables) {
            unsetenv(name);
        }
        for (const auto& [name, value] : saved_) {
            setenv(name, value.c_str(), 1);
        }
    }
    static constexpr const char* kVariables[] = {"HOME", "XDG_RUNTIME_DIR", "XDG_STATE_HOME", "XDG_CACHE_HOME"};
    testing::TemporaryDirectory home_;
    std::vector<std::pair<const char*, std::string>> saved_;
};

// What is being recorded is the user's until it is saved or discarded: it lives in the channel's
// state folder, which survives a logout and a crash, never in the runtime tmpfs.
TEST_F(UserTemporaryDirectoryTest, UsesTheChannelsStateFolderNeverTheRuntimeFolder) {
    ASSERT_FALSE(AppPaths::testIsolationRootURL());
    const std::string channel = TemporaryArtifactIdentity::application().supportDirectoryName;
    const fs::path runtime = home_ / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const fs::path state = home_ / ".local/state" / channel;
    EXPECT_EQ(UserTemporaryDirectory::url(), state);
    setenv("XDG_STATE_HOME", (home_ / "elsewhere").c_str(), 1);
    EXPECT_EQ(UserTemporaryDirectory::url(), home_ / "elsewhere" / channel);
    unsetenv("XDG_STATE_HOME");
    EXPECT_FALSE(fs::exists(home_ / ".local"));  // computing creates nothing

    // The manager creates the folder and its missing parents privately when it first needs it.
    TemporaryArtifactManager manager(UserTemporaryDirectory::url(), TemporaryArtifactIdentity::application(), kSessionID,
                                     TemporaryArtifactManager::defaultExpirationInterval);
    const fs::path artifact = manager.makeArtifactURL(TemporaryArtifactCategory::retainedRecording, "wav");
    EXPECT_EQ(artifact.string().rfind((state / "tandrel-owned-artifacts-v1" / manager.identity().folderName()).string(), 0), 0u);
    EXPECT_EQ(testing::permissionBits(state), 0700u);
    EXPECT_TRUE(fs::is_empty(runtime));
}

}  // namespace
}  // namespace tandrel
