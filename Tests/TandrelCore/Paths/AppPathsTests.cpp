#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>

#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/AccountlessUser.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& file, const std::string& content = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << content;
}

class AppPathsTest : public ::testing::Test {
protected:
    fs::path support(const std::string& name) const { return home_.path() / ".local/share" / name; }

    testing::TemporaryHome home_;
};

TEST_F(AppPathsTest, DerivesEveryLocationFromTheHomeOrTheXDGVariables) {
    EXPECT_EQ(AppPaths::homeDirectoryURL(), home_.path());
    EXPECT_EQ(AppPaths::applicationSupportDirectoryURL(), home_.path() / ".local/share");
    EXPECT_EQ(AppPaths::defaultSupportDirectoryURL("Velloro"), support("Velloro"));
    EXPECT_EQ(AppPaths::modelCacheDirectoryURL(), home_.path() / ".cache/tandrel");
    EXPECT_EQ(AppPaths::defaultDatabaseURL("Velloro"), support("Velloro") / "recorder.db");

    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_.path() / "cache").c_str(), 1);
    EXPECT_EQ(AppPaths::defaultSupportDirectoryURL("Velloro"), home_.path() / "data/Velloro");
    EXPECT_EQ(AppPaths::modelCacheDirectoryURL(), home_.path() / "cache/tandrel");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(AppPaths::defaultSupportDirectoryURL("Velloro"), support("Velloro"));
    EXPECT_FALSE(AppPaths::testIsolationRootURL());
}

TEST_F(AppPathsTest, DefaultStoreLivesInTheSupportDirectory) {
    DictationStore store;
    EXPECT_EQ(store.databasePath(), support("Velloro") / "recorder.db");
    EXPECT_FALSE(fs::exists(support("Velloro")));
}

TEST_F(AppPathsTest, MovesTheLegacySupportDirectoryOnlyForTheProduct) {
    touch(support("Tandrel") / "config.json");
    EXPECT_EQ(AppPaths::existingSupportDirectoryURL("Velloro"), support("Tandrel"));
    EXPECT_EQ(AppPaths::existingSupportDirectoryURL("Velloro Dev"), support("Velloro Dev"));

    AppPaths::migrateLegacySupportDirectoryIfNeeded("Velloro Dev");
    EXPECT_TRUE(fs::exists(support("Tandrel")));

    testing::StandardErrorCapture capture;
    AppPaths::migrateLegacySupportDirectoryIfNeeded("Velloro");
    EXPECT_EQ(capture.finish(), "[paths] support_directory_migrated\n");
    EXPECT_TRUE(fs::exists(support("Velloro") / "config.json"));
    EXPECT_FALSE(fs::exists(support("Tandrel")));
    EXPECT_EQ(AppPaths::existingSupportDirectoryURL("Velloro"), support("Velloro"));
}

TEST_F(AppPathsTest, LeavesBothSupportDirectoriesWhenTheCurrentOneExists) {
    touch(support("Tandrel") / "old");
    touch(support("Velloro") / "new");
    AppPaths::migrateLegacySupportDirectoryIfNeeded("Velloro");
    EXPECT_TRUE(fs::exists(support("Tandrel") / "old"));
    EXPECT_FALSE(fs::exists(support("Velloro") / "old"));
}

TEST_F(AppPathsTest, MovesTheLegacyDatabaseCompanionsFirst) {
    const fs::path directory = support("Velloro");
    touch(directory / "pemmora.db", "main");
    touch(directory / "pemmora.db-wal", "wal");
    EXPECT_EQ(AppPaths::existingDatabaseURL(directory), directory / "pemmora.db");
    EXPECT_TRUE(fs::exists(directory / "pemmora.db"));  // looking moves nothing

    testing::StandardErrorCapture capture;
    AppPaths::migrateLegacyDatabaseIfNeeded(directory);
    EXPECT_EQ(capture.finish(), "[paths] migrated\n");
    EXPECT_TRUE(fs::exists(directory / "recorder.db"));
    EXPECT_TRUE(fs::exists(directory / "recorder.db-wal"));
    EXPECT_FALSE(fs::exists(directory / "pemmora.db"));
    EXPECT_FALSE(fs::exists(directory / "pemmora.db-wal"));
}

TEST_F(AppPathsTest, UndoesTheDatabaseMoveWhenOneTargetIsTaken) {
    const fs::path directory = support("Velloro");
    for (const char* name : {"pemmora.db", "pemmora.db-wal", "pemmora.db-shm"}) {
        touch(directory / name, name);
    }
    touch(directory / "recorder.db-shm", "stale");

    testing::StandardErrorCapture capture;
    AppPaths::migrateLegacyDatabaseIfNeeded(directory);
    EXPECT_EQ(capture.finish(), "[paths] database_migration_failed_on\n");
    for (const char* name : {"pemmora.db", "pemmora.db-wal", "pemmora.db-shm"}) {
        std::ifstream file(directory / name);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), name);
    }
    EXPECT_FALSE(fs::exists(directory / "recorder.db-wal"));
    EXPECT_FALSE(fs::exists(directory / "recorder.db"));
}

TEST_F(AppPathsTest, KeepsBothDatabasesWhenTheCurrentOneExists) {
    const fs::path directory = support("Velloro");
    touch(directory / "pemmora.db");
    touch(directory / "recorder.db");
    AppPaths::migrateLegacyDatabaseIfNeeded(directory);
    EXPECT_TRUE(fs::exists(directory / "pemmora.db"));
    EXPECT_EQ(AppPaths::existingDatabaseURL(directory), directory / "recorder.db");
}

TEST_F(AppPathsTest, MovesTheLegacyModelCacheOnce) {
    touch(home_.path() / ".cache/pemmora/model.bin");
    testing::StandardErrorCapture capture;
    AppPaths::migrateLegacyModelCacheIfNeeded();
    EXPECT_EQ(capture.finish(), "[paths] migrated_model_cache\n");
    EXPECT_TRUE(fs::exists(home_.path() / ".cache/tandrel/model.bin"));

    touch(home_.path() / ".cache/pemmora/other.bin");
    AppPaths::migrateLegacyModelCacheIfNeeded();
    EXPECT_TRUE(fs::exists(home_.path() / ".cache/pemmora/other.bin"));
}

// A user id without an account has no home but the environment's: each case runs in a forked
// child that becomes such a user, and reports through its exit status.
TEST(AppPathsWithoutAccount, FindTheSupportFolderOnlyThroughTheEnvironment) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer restarts its helper thread in every forked child, and only a single-threaded
    // process may enter a user namespace.
    GTEST_SKIP() << "a ThreadSanitizer build cannot enter a user namespace";
#endif
    struct Case {
        const char* home;
        const char* dataHome;
        std::optional<fs::path> support;
        fs::path defaultSupport;
    };
    const Case cases[] = {
        {nullptr, nullptr, std::nullopt, "/.local/share/Velloro"},
        {"relative", "relative", std::nullopt, "/.local/share/Velloro"},
        {"/people/ana", nullptr, "/people/ana/.local/share", "/people/ana/.local/share/Velloro"},
        {nullptr, "/data", "/data", "/data/Velloro"},
    };
    constexpr int unavailable = 125;
    const testing::AccountlessUser accountless;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("HOME=") + (c.home ? c.home : "(unset)") + " XDG_DATA_HOME=" +
                     (c.dataHome ? c.dataHome : "(unset)"));
        const pid_t child = fork();
        if (child == 0) {
            if (!accountless.enter()) {
                _exit(unavailable);
            }
            c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
            c.dataHome ? setenv("XDG_DATA_HOME", c.dataHome, 1) : unsetenv("XDG_DATA_HOME");
            const bool expected = AppPaths::applicationSupportDirectoryURL() == c.support &&
                                  AppPaths::defaultSupportDirectoryURL("Velloro") == c.defaultSupport;
            _exit(expected ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == unavailable) {
            TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no user without an account can be made");
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The isolation root is fixed on first use, so the test runs in a fresh process of this binary
// started with the variable set.
TEST(AppPathsIsolation, ReplacesTheHomeWithAFreshPerProcessFolder) {
    if (std::getenv(AppPaths::isolationEnvironmentVariable.data()) == nullptr) {
        const std::string command = "TANDREL_TEST_ISOLATION=1 XDG_DATA_HOME=/elsewhere /proc/" +
                                    std::to_string(getpid()) +
                                    "/exe --gtest_filter=AppPathsIsolation.ReplacesTheHomeWithAFreshPerProcessFolder"
                                    " 2>/dev/null";
        FILE* child = popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, child) != nullptr) {
            output += buffer;
        }
        EXPECT_EQ(pclose(child), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
        return;
    }
    const auto& root = AppPaths::testIsolationRootURL();
    ASSERT_TRUE(root);
    EXPECT_TRUE(std::regex_match(root->filename().string(),
                                 std::regex("process-" + std::to_string(getpid()) +
                                            "-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_EQ(root->parent_path().filename(), "tandrel-test-isolation");
    EXPECT_EQ(AppPaths::homeDirectoryURL(), *root);
    EXPECT_EQ(AppPaths::defaultSupportDirectoryURL("Velloro"), *root / ".local/share/Velloro");
    EXPECT_EQ(AppPaths::modelCacheDirectoryURL(), *root / ".cache/tandrel");
    EXPECT_FALSE(fs::exists(*root));
    EXPECT_EQ(&AppPaths::testIsolationRootURL(), &root);
}

}  // namespace
}  // namespace tandrel
