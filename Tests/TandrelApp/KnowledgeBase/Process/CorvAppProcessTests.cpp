// The built tray program with the knowledge-base server stand-in as its child, against a real
// Secret Service on a private bus and the test X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Process/ChildProcess.hpp"
#include "Support/CorvServerStandInProcess.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` until it holds or `bound` has passed (a guard against hanging, not a timing check).
bool pollUntil(std::chrono::seconds bound, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string fileText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The children of `parent` that run the stand-in (the kernel keeps 15 bytes of the name).
std::vector<pid_t> standInChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = fileText(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const pid_t ppid = static_cast<pid_t>(std::atol(stat.c_str() + stat.find(' ', close + 3) + 1));
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == "corv-server-sta" && stat[close + 2] != 'Z') {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// The app in a fresh home of its own, its settings written before it starts, its standard error kept.
class AppLaunch {
public:
    explicit AppLaunch(const nlohmann::json& settings) {
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        fs::create_directories(libraryFolder());
        fs::permissions(libraryFolder(), fs::perms::owner_all);
        // The app reads settings only from a file no one else may write or read.
        std::ofstream(libraryFolder() / "config.json") << settings.dump();
        fs::permissions(libraryFolder() / "config.json", fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path libraryFolder() const { return folder / "data" / "Velloro Dev"; }

    void start(const std::vector<std::string>& extraEnvironment) {
        std::vector<std::string> environment = {"DISPLAY=" + std::string(std::getenv("DISPLAY")), "QT_QPA_PLATFORM=xcb",
                                                "QT_QUICK_BACKEND=software", "HOME=" + (folder / "home").string(),
                                                "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
                                                "XDG_DATA_HOME=" + (folder / "data").string(),
                                                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                                "XDG_CACHE_HOME=" + (folder / "cache").string(),
                                                "DBUS_SESSION_BUS_ADDRESS=" + std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                environment.push_back(std::string(name) + "=" + value);
            }
        }
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        program = std::make_unique<platform::ChildProcess>(TANDREL_APP_EXECUTABLE, std::vector<std::string>{},
                                                           platform::ChildProcessOptions{.environment = environment,
                                                                                         .captureStandardError = true});
        program->onErrorOutput = [this](const std::string& chunk) {
            std::lock_guard lock(mutex);
            standardError += chunk;
        };
        program->run();
    }

    std::string log() {
        std::lock_guard lock(mutex);
        return standardError;
    }
    // The lines of the log that name `event`, whole.
    std::size_t count(const std::string& event) {
        const std::string text = log();
        std::size_t found = 0;
        for (std::size_t at = text.find("] " + event + "\n"); at != std::string::npos; at = text.find("] " + event + "\n", at + 1)) {
            ++found;
        }
        return found;
    }
    // True once the events appear in this order (others may lie between them).
    bool logged(const std::vector<std::string>& events) {
        const std::string text = log();
        std::size_t from = 0;
        for (const std::string& event : events) {
            const std::size_t at = text.find("] " + event + "\n", from);
            if (at == std::string::npos) {
                return false;
            }
            from = at + event.size();
        }
        return true;
    }
    bool waitFor(const std::vector<std::string>& events, std::chrono::seconds bound = 30s) {
        return pollUntil(bound, [&] { return logged(events); });
    }
    // SIGTERM takes the ordinary quit path; true when the app then ends by itself, successfully.
    bool quits() {
        ::kill(program->processID(), SIGTERM);
        return pollUntil(20s, [&] { return !program->isRunning(); }) && program->exitStatus() == 0;
    }

    testing::TemporaryDirectory folder;
    std::mutex mutex;
    std::string standardError;
    // Last: it ends the app and its reading thread before what that thread writes to goes away.
    std::unique_ptr<platform::ChildProcess> program;
};

// Three finished meetings and one still processing, in the library the app will open.
void writeLibraryMeetings(const fs::path& libraryFolder) {
    DictationStore store(libraryFolder / "recorder.db");
    store.prepareForUse();
    for (int index = 1; index <= 4; ++index) {
        MeetingWriteValues values;
        values.title = "Meeting " + std::to_string(index);
        values.startTime = *parseISO8601("2026-03-0" + std::to_string(index) + "T09:00:00Z");
        values.endTime = values.startTime + std::chrono::minutes(30);
        values.rawTranscript = "We agreed on item " + std::to_string(index) + ".";
        values.formattedNotes = "Notes " + std::to_string(index);
        const std::int64_t id = store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
        if (index == 4) {
            store.updateMeetingStatus(id, MeetingStatus::processing);
        }
    }
}

bool hasSecretServiceAndDisplay() {
    return std::getenv("DISPLAY") != nullptr && std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr;
}

TEST(CorvAppProcess, OurOwnServerIsConfiguredSignedInRestartedAfterAKillAndTerminatedOnQuit) {
    if (!hasSecretServiceAndDisplay()) {
        TANDREL_MISSING_SERVICE("no X display or Secret Service: run through scripts/with-test-services (make test)");
    }
    SystemSecureCredentialStore keyring{std::string(SecureCredentialStoreFactory::applicationService)};
    keyring.remove(SecureCredentialAccount::corvAccountMnemonic);

    AppLaunch app(nlohmann::json{{"corv_sync_enabled", true}});
    writeLibraryMeetings(app.libraryFolder());
    app.start({std::string("TANDREL_CORV_BINARY=") + TANDREL_CORV_STAND_IN});
    ASSERT_TRUE(app.waitFor({"corv_integration_own_sidecar_mode", "corv_sidecar_starting", "corv_sidecar_serving"})) << app.log();

    // Its data folder beside the library, private to the user, with the configuration byte for byte.
    const fs::path data = app.libraryFolder() / "corv";
    struct stat folder {};
    ASSERT_EQ(::stat(data.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(fileText(data / "config.yaml"),
              "# Written by Velloro on every sidecar launch \u2014 do not edit by hand.\nlisten:\n  addr: 127.0.0.1:0\nwebUI:\n"
              "  enabled: false\np2p:\n  enabled: false\nindex:\n  enabled: true\n  embedder: none\n");
    // The new account's phrase is in the keyring.
    const auto phrase = keyring.read(SecureCredentialAccount::corvAccountMnemonic);
    ASSERT_TRUE(phrase.has_value());
    EXPECT_FALSE(phrase->empty());
    // The first sweep makes one space with the Meeting type and its eight properties, one object
    // per finished meeting, and saves the space's id with the settings.
    ASSERT_TRUE(app.waitFor({"corv_projection_sweep_begin", "corv_projection_sweep_done"})) << app.log();
    EXPECT_EQ(app.count("corv_projection_meetings_failed"), 0u) << app.log();
    const std::string spaceId = nlohmann::json::parse(fileText(app.libraryFolder() / "config.json")).value("corv_space_id", "");
    ASSERT_FALSE(spaceId.empty());
    const auto kept = nlohmann::json::parse(fileText(data / "store.json"));
    ASSERT_EQ(kept["spaces"].size(), 1u);
    const auto& space = kept["spaces"][spaceId];
    EXPECT_EQ(space["info"]["name"], "Velloro");
    ASSERT_EQ(space["types"].size(), 1u);
    EXPECT_EQ(space["types"].begin().value()["properties"].size(), 8u);
    ASSERT_EQ(space["objects"].size(), 3u);
    std::vector<std::string> documents;
    for (const auto& [id, object] : space["objects"].items()) {
        documents.push_back(object["markdown"]);
    }
    std::sort(documents.begin(), documents.end());
    EXPECT_EQ(documents[0], "# Meeting 1\n\nNotes 1\n\n# Transcript\n\nWe agreed on item 1.");
    EXPECT_EQ(documents[2], "# Meeting 3\n\nNotes 3\n\n# Transcript\n\nWe agreed on item 3.");

    // A killed child is restarted, and signed in again with the same phrase.
    const auto first = standInChildrenOf(app.program->processID());
    ASSERT_EQ(first.size(), 1u);
    ::kill(first.front(), SIGKILL);
    ASSERT_TRUE(app.waitFor({"corv_sidecar_serving", "corv_sidecar_crashed", "corv_sidecar_starting", "corv_sidecar_serving"})) << app.log();
    const auto second = standInChildrenOf(app.program->processID());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second.front(), first.front());
    EXPECT_EQ(keyring.read(SecureCredentialAccount::corvAccountMnemonic), phrase);
    // The server available again is swept at once, and the second sweep creates nothing.
    ASSERT_TRUE(pollUntil(30s, [&] { return app.count("corv_projection_sweep_done") == 2; })) << app.log();
    const auto again = nlohmann::json::parse(fileText(data / "store.json"));
    EXPECT_EQ(again["spaces"].size(), 1u);
    EXPECT_EQ(again["spaces"][spaceId]["types"].size(), 1u);
    EXPECT_EQ(again["spaces"][spaceId]["objects"].size(), 3u);

    // Quit ends the child and then the app.
    ASSERT_TRUE(app.quits()) << app.log();
    EXPECT_TRUE(pollUntil(15s, [&] { return ::kill(second.front(), 0) != 0; })) << "the server outlived the app";
    EXPECT_EQ(app.count("corv_integration_no_binary"), 0u);
}

TEST(CorvAppProcess, ANamedServerIsAskedForItsHealthOnceAndReceivesNoSweep) {
    if (!hasSecretServiceAndDisplay()) {
        TANDREL_MISSING_SERVICE("no X display or Secret Service: run through scripts/with-test-services (make test)");
    }
    testing::CorvServerStandInProcess server;
    AppLaunch app(nlohmann::json{{"corv_sync_enabled", true}, {"corv_server_address", server.baseURL()}});
    app.start({std::string("TANDREL_CORV_BINARY=") + TANDREL_CORV_STAND_IN});
    ASSERT_TRUE(app.waitFor({"corv_integration_attach_mode", "corv_integration_attached"})) << app.log();
    ASSERT_TRUE(app.waitFor({"database_startup_completed"})) << app.log();
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /v1/health"});
    EXPECT_TRUE(standInChildrenOf(app.program->processID()).empty());
    ASSERT_TRUE(app.quits()) << app.log();
    EXPECT_EQ(app.count("corv_projection_sweep_begin"), 0u);
    EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /v1/health"});
}

TEST(CorvAppProcess, WithoutAnyServerProgramTheAppSaysSoAndWorksOn) {
    if (!hasSecretServiceAndDisplay()) {
        TANDREL_MISSING_SERVICE("no X display or Secret Service: run through scripts/with-test-services (make test)");
    }
    AppLaunch app(nlohmann::json{{"corv_sync_enabled", true}});
    app.start({});
    ASSERT_TRUE(app.waitFor({"corv_integration_own_sidecar_mode", "corv_integration_no_binary"})) << app.log();
    ASSERT_TRUE(app.waitFor({"database_startup_completed"})) << app.log();
    ASSERT_TRUE(app.quits()) << app.log();
    EXPECT_EQ(app.count("corv_sidecar_starting"), 0u);
}

}  // namespace
}  // namespace tandrel
