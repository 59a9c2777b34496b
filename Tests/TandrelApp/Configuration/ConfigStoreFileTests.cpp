#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConfigStoreTestFixture.hpp"
#include "TandrelApp/Configuration/CocoaError.hpp"
#include "TandrelApp/Configuration/ConfigStoreCredentialError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::testing {
namespace {

using ConfigStoreFiles = ConfigStoreTest;

TEST_F(ConfigStoreFiles, WithoutAFileLoadGivesTheDefaultsInAPrivateFolder) {
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    EXPECT_EQ(config.sttBackend, "sonvik");
    EXPECT_EQ(config.meetingRecordingSavePolicy, MeetingRecordingSavePolicy::prompt);
    EXPECT_EQ(permissionsOf(supportDirectory()), 0700);
    EXPECT_EQ(permissionsOf(supportDirectory() / "config.json.lock"), 0600);
    EXPECT_FALSE(std::filesystem::exists(configURL()));
    for (const auto account : appConfigSecureCredentialAccounts) {
        EXPECT_EQ(store.credentialAvailability(account), SecureCredentialAvailability::missing);
    }
}

TEST_F(ConfigStoreFiles, SaveWritesAPrivateFileWithoutSecretsThatLoadReadsBack) {
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    config.userName = "Ada";
    config.localAPIPort = 9000;
    config.openAIAPIKey = "sk-live-123";
    config.localAPIToken = "token-abc";
    store.save(config);

    const std::string bytes = configBytes();
    EXPECT_EQ(bytes, AppConfig::redactedPersistenceData(encodedAppConfig(config)));
    EXPECT_EQ(permissionsOf(configURL()), 0600);
    EXPECT_EQ(bytes.find("sk-live-123"), std::string::npos);
    EXPECT_EQ(bytes.find("token-abc"), std::string::npos);
    EXPECT_EQ(credentials->values.read(SecureCredentialAccount::openAIAPIKey), "sk-live-123");
    EXPECT_TRUE(stagingFiles().empty());
    EXPECT_EQ(store.credentialAvailability(SecureCredentialAccount::localAPIToken), SecureCredentialAvailability::available);

    ConfigStore another = makeStore();
    const AppConfig loaded = another.load();
    EXPECT_EQ(loaded.userName, "Ada");
    EXPECT_EQ(loaded.localAPIPort, 9000);
    EXPECT_EQ(loaded.openAIAPIKey, "sk-live-123");
    EXPECT_EQ(loaded.localAPIToken, "token-abc");
    EXPECT_EQ(loaded.customWords.at(0).id, config.customWords.at(0).id);
}

TEST_F(ConfigStoreFiles, UntrustedSettingsFilesAreRefusedByLoadAndSave) {
    const std::string valid = R"({"user_name": "Mallory"})";
    struct Case {
        const char* what;
        std::function<void(const ConfigStoreTest&)> arrange;
    };
    const Case cases[] = {
        {"readable by others", [&](const ConfigStoreTest& t) { t.writeConfig(valid, 0644); }},
        {"writable by the group", [&](const ConfigStoreTest& t) { t.writeConfig(valid, 0620); }},
        {"a symbolic link",
         [&](const ConfigStoreTest& t) {
             writeFile(t.supportDirectory() / "elsewhere.json", valid);
             std::filesystem::create_symlink(t.supportDirectory() / "elsewhere.json", t.configURL());
         }},
        {"a folder", [](const ConfigStoreTest& t) { std::filesystem::create_directories(t.configURL()); }},
        {"a FIFO",
         [](const ConfigStoreTest& t) {
             std::filesystem::create_directories(t.supportDirectory());
             ::mkfifo(t.configURL().c_str(), 0600);
         }},
        {"larger than 8 MiB",
         [](const ConfigStoreTest& t) { t.writeConfig("{\"user_name\": \"" + std::string(8 * 1024 * 1024, 'a') + "\"}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(supportDirectory());
        c.arrange(*this);
        ConfigStore store = makeStore();
        EXPECT_EQ(store.load().userName, "");
        AppConfig change;
        change.userName = "Ada";
        EXPECT_THROW(store.save(change), Error);
        EXPECT_TRUE(stagingFiles().empty());
        if (std::filesystem::is_symlink(configURL())) {
            EXPECT_EQ(readFile(supportDirectory() / "elsewhere.json"), valid);
        }
    }
}

TEST_F(ConfigStoreFiles, AFileWithoutASchemaVersionIsMigratedOnLoadAndSavedAtTheCurrentVersion) {
    writeConfig(R"({"enable_computer_use_planner": true, "speaker_identification_enabled": true, "meeting_auto_notes_policy": "always",
                    "unknown_key": 1, "user_name": "Ada"})");
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    EXPECT_FALSE(config.enableComputerUsePlanner);
    EXPECT_FALSE(config.speakerIdentificationEnabled);
    EXPECT_EQ(config.meetingAutoNotesPolicy, "local_only");
    EXPECT_EQ(config.userName, "Ada");
    store.save(config);
    const Json saved = Json::parse(configBytes());
    EXPECT_EQ(saved.at("config_schema_version"), 3);
    EXPECT_FALSE(saved.contains("unknown_key"));
}

TEST_F(ConfigStoreFiles, AnUndecodableFileLoadsAsDefaultsAndIsNeverOverwritten) {
    writeConfig("{ not json");
    credentials->values.write("sk-stored", SecureCredentialAccount::openAIAPIKey);
    ConfigStore store = makeStore();
    const AppConfig config = store.load();
    EXPECT_EQ(config.openAIAPIKey, "sk-stored");
    try {
        store.save(config);
        FAIL() << "saved over an undecodable file";
    } catch (const ConfigStoreCredentialError& error) {
        EXPECT_EQ(error.errorCase(), ConfigStoreCredentialError::Case::invalidConfigSource);
    }
    EXPECT_EQ(configBytes(), "{ not json");
}

TEST_F(ConfigStoreFiles, AProcessKilledBetweenStagingAndInstallLeavesTheOldFileIntact) {
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    config.userName = "Before";
    store.save(config);
    const std::string before = configBytes();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ConfigStore stopping = makeStore([&] {
            const char staged = 's';
            (void)!::write(ready[1], &staged, 1);
            ::pause();
        });
        AppConfig change = config;
        change.userName = "After";
        stopping.save(change);
        ::_exit(0);
    }
    char staged = 0;
    ASSERT_EQ(::read(ready[0], &staged, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(configBytes(), before);
    ASSERT_EQ(stagingFiles().size(), 1u);
    EXPECT_NE(readFile(supportDirectory() / stagingFiles()[0]).find("After"), std::string::npos);
    EXPECT_EQ(makeStore().load().userName, "Before");
}

TEST_F(ConfigStoreFiles, TwoProcessesSavingAtOnceLeaveOneValidFile) {
    makeStore().save(AppConfig());
    std::vector<pid_t> children;
    for (const char* name : {"first", "second"}) {
        const pid_t child = ::fork();
        if (child == 0) {
            ConfigStore store = makeStore();
            AppConfig config;
            config.userName = name;
            for (int round = 0; round < 25; ++round) {
                config.localAPIPort = 10000 + round;
                store.save(config);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Json saved = Json::parse(configBytes());
    EXPECT_TRUE(saved.at("user_name") == "first" || saved.at("user_name") == "second");
    EXPECT_EQ(saved.at("local_api_port"), 10024);
    EXPECT_TRUE(stagingFiles().empty());
}

TEST_F(ConfigStoreFiles, AFailureBeforeTheInstallKeepsTheOldFileAndRemovesTheStagingFile) {
    makeStore().save(AppConfig());
    const std::string before = configBytes();
    ConfigStore failing = makeStore([] { throw platform::SystemError(EIO, "injected"); });
    AppConfig change;
    change.userName = "Ada";
    EXPECT_THROW(failing.save(change), platform::SystemError);
    EXPECT_EQ(configBytes(), before);
    EXPECT_TRUE(stagingFiles().empty());
}

TEST_F(ConfigStoreFiles, AFailedStepAfterTheInstallStillSucceedsWhenTheNewFileIsInPlace) {
    ConfigStore store = makeStore({}, [] { throw platform::SystemError(EIO, "injected"); });
    AppConfig change;
    change.userName = "Ada";
    EXPECT_NO_THROW(store.save(change));
    EXPECT_EQ(Json::parse(configBytes()).at("user_name"), "Ada");
}

TEST_F(ConfigStoreFiles, AWithdrawalRecordedInTheFallbackHoldsUntilASaveSucceeds) {
    ConfigStore store = makeStore();
    AppConfig config = store.load();
    config.enableScreenContext = true;
    config.enableComputerUsePlanner = true;
    config.meetingVisualContextEgressConsent =
        EgressConsentRecord{1, "0F8FAD5B-D9CB-469F-A165-70867728950E", {1, "p", "https://e:443/", "f"}, {EgressDataClass::meetingVisualContext}};
    store.save(config);

    store.persistEgressRevocationFallback(EgressRevocationTarget::screenContext);
    EXPECT_EQ(Json::parse(readFile(fallbackURL())),
              Json::parse(R"({"meetingTranscript": false, "meetingVisualContext": true, "meetingContextCapture": true,
                              "computerUse": false, "computerUseHotkey": false})"));
    EXPECT_EQ(permissionsOf(fallbackURL()), 0600);
    AppConfig loaded = store.load();
    EXPECT_FALSE(loaded.enableScreenContext);
    EXPECT_FALSE(loaded.meetingVisualContextEgressConsent);
    EXPECT_TRUE(loaded.enableComputerUsePlanner);

    store.save(loaded);
    EXPECT_FALSE(std::filesystem::exists(fallbackURL()));
}

TEST_F(ConfigStoreFiles, AnUnreadableFallbackWithdrawsEverything) {
    ConfigStore store = makeStore();
    AppConfig config;
    config.enableScreenContext = true;
    config.enableComputerUsePlanner = true;
    config.enableComputerUseHotkey = true;
    store.save(config);
    writeFile(fallbackURL(), R"({"meetingTranscript": false, "meetingVisualContext": false, "meetingContextCapture": false, "computerUse": false})");
    const AppConfig loaded = store.load();
    EXPECT_FALSE(loaded.enableScreenContext);
    EXPECT_FALSE(loaded.enableComputerUsePlanner);
    EXPECT_FALSE(loaded.enableComputerUseHotkey);

    store.persistEgressRevocationFallback(EgressRevocationTarget::meetingTranscript);
    EXPECT_EQ(Json::parse(readFile(fallbackURL())).at("computerUse"), true);
}

TEST_F(ConfigStoreFiles, AFallbackThatCannotBeRemovedIsReplacedByAFailClosedOne) {
    ConfigStore store = makeStore({}, {}, [] { throw platform::SystemError(EIO, "injected"); });
    store.save(AppConfig());
    store.persistEgressRevocationFallback(EgressRevocationTarget::computerUseHotkey);
    AppConfig change;
    change.userName = "Ada";
    try {
        store.save(change);
        FAIL() << "the fallback removal failure was not reported";
    } catch (const ConfigStoreCredentialError& error) {
        EXPECT_EQ(error.errorCase(), ConfigStoreCredentialError::Case::credentialCommitAmbiguous);
    }
    EXPECT_EQ(Json::parse(readFile(fallbackURL())),
              Json::parse(R"({"meetingTranscript": true, "meetingVisualContext": true, "meetingContextCapture": true,
                              "computerUse": true, "computerUseHotkey": true})"));
}

TEST(ConfigStoreMigration, MigratesObjectsAndPassesEverythingElseThrough) {
    EXPECT_EQ(ConfigStore::migrated(R"({"config_schema_version": 2, "enable_computer_use_planner": true})"),
              R"({"config_schema_version":3,"enable_computer_use_hotkey":false,"enable_computer_use_planner":false})");
    for (const char* unchanged : {"not json", "[1, 2]", "\"text\"", ""}) {
        EXPECT_EQ(ConfigStore::migrated(unchanged), unchanged) << unchanged;
    }
}

}  // namespace
}  // namespace tandrel::testing
