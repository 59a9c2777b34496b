// The built tray program recording meetings through its local API, killed outright (SIGKILL) at a
// random moment of each recording and started again: every meeting must come back transcribed
// again from all the audio it had recorded before the kill. The private sound server plays speech
// into the test microphone, the speech model is generated, and the program's secrets live in a
// throwaway GNOME Keyring (run-with-gnome-keyring). TANDREL_KILL_ROUNDS sets the number of rounds
// (3 by default) and TANDREL_KILL_RECORDING_SECONDS the longest recording (8 by default); the
// seed of the random moments is printed, and TANDREL_KILL_SEED repeats a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelTestSupport/TinyModels.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/MediaLifecycle/MeetingMediaDeletionSnapshot.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

extern char** environ;

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using KillClock = std::chrono::steady_clock;

// Polls `done` until it holds or `bound` has passed (a guard against hanging, not a timing check).
bool pollKillRecoveryUntil(std::chrono::milliseconds bound, const std::function<bool()>& done)
{
    const KillClock::time_point deadline = KillClock::now() + bound;
    while (!done()) {
        if (KillClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

int environmentNumber(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string fileContents(const fs::path& file)
{
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

// What `soxi -D` reads as the length of a WAV file, in seconds; none when it cannot read it.
std::optional<double> soxiSeconds(const fs::path& file)
{
    FILE* pipe = ::popen(("soxi -D '" + file.string() + "' 2>/dev/null").c_str(), "r");
    char line[64] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    if (!read || status != 0) {
        return std::nullopt;
    }
    return std::strtod(line, nullptr);
}

// The program with its own folders, a local API on `port` and its standard error appended to one file.
class ProgramHome {
public:
    ProgramHome()
    {
        for (const char* name : {"home", "data", "config", "cache", "state", "runtime", "model"}) {
            fs::create_directories(folder / name);
            fs::permissions(folder / name, fs::perms::owner_all);
        }
        fs::create_directories(supportFolder());
        fs::permissions(supportFolder(), fs::perms::owner_all);
        test::writeTinyWhisperModel(folder / "model" / "ggml-tiny.en.bin");
        const nlohmann::json config = {{"local_api_enabled", true},
                                       {"local_api_port", port},
                                       {"local_api_allow_control", true},
                                       {"meeting_recording_save_policy", "always"},
                                       {"has_completed_onboarding", true}};
        std::ofstream(supportFolder() / "config.json") << config.dump();
        fs::permissions(supportFolder() / "config.json", fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path supportFolder() const { return folder / "data" / "Velloro Dev"; }

    std::vector<std::string> environment() const
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name != "HOME" && name.rfind("XDG_", 0) != 0 && name != "TANDREL_TEST_ISOLATION") {
                environment.push_back(text);
            }
        }
        for (const auto& [name, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_DATA_HOME", "data"},
                                        std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"},
                                        std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
            environment.push_back(std::string(name) + "=" + (folder / sub).string());
        }
        environment.push_back("TANDREL_WHISPER_MODEL_DIR=" + (folder / "model").string());
        environment.push_back("QT_QUICK_BACKEND=software");
        return environment;
    }

    // Starts the program; its earlier instance must have ended.
    void start()
    {
        const std::vector<std::string> variables = environment();
        std::vector<char*> envp;
        for (const std::string& entry : variables) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        const std::string executable = TANDREL_APP_EXECUTABLE;
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
        const int errors = ::open((folder / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(errors, STDERR_FILENO);
            ::execve(executable.c_str(), argv, envp.data());
            ::_exit(127);
        }
        ::close(errors);
    }

    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The command-line tool in the program's environment; its standard output, and whether it succeeded.
    std::pair<std::string, bool> cli(const std::string& arguments, const std::string& standardInput = {}) const
    {
        std::string command = "env -i";
        for (const std::string& entry : environment()) {
            command += " '" + entry + "'";
        }
        // The tool names the release channel's folder; the program's own library is given to it.
        command += " 'TANDREL_DB_PATH=" + library().string() + "' '" + std::string(TANDREL_CLI_EXECUTABLE) + "' " +
                   arguments + " 2>/dev/null";
        if (!standardInput.empty()) {
            command = "printf '%s' '" + standardInput + "' | " + command;
        }
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[4096];
        for (std::size_t got = 0; pipe != nullptr && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, got);
        }
        const int status = pipe != nullptr ? ::pclose(pipe) : -1;
        return {output, status == 0};
    }

    fs::path library() const { return supportFolder() / "recorder.db"; }

    void killOutright()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // A termination request, then the program's own end (bounded).
    bool quit()
    {
        ::kill(pid_, SIGTERM);
        const bool ended = pollKillRecoveryUntil(60s, [&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; });
        if (!ended) {
            killOutright();
        }
        pid_ = -1;
        return ended;
    }

    ~ProgramHome()
    {
        if (pid_ > 0) {
            killOutright();
        }
    }

    struct Response {
        int status = 0;
        nlohmann::json body;
    };

    Response call(const std::string& method, const std::string& target) const
    {
        testing::RawLoopbackClient connection(port);
        Response response;
        if (!connection.connected()) {
            return response;
        }
        connection.send(method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nAuthorization: Bearer " + token + "\r\nConnection: close\r\n\r\n");
        const std::string raw = connection.readUntilClosed(30s).value_or("");
        if (raw.starts_with("HTTP/1.1 ")) {
            response.status = std::stoi(raw.substr(9, 3));
        }
        if (const auto body = raw.find("\r\n\r\n"); body != std::string::npos) {
            response.body = nlohmann::json::parse(raw.substr(body + 4), nullptr, false);
        }
        return response;
    }

    // The length of the longest whole recording of the meeting, named by the capture record its
    // recording armed, by its file length and the byte rate its header names (the length the
    // header states may lag until it is next brought up to date).
    double recordedSeconds(std::int64_t meetingID) const
    {
        double longest = 0;
        std::error_code error;
        const fs::path meetingFolder = supportFolder() / "meeting-recovery" / std::to_string(meetingID);
        for (auto entry = fs::recursive_directory_iterator(meetingFolder, error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            if (entry->path().filename() != "stop-job-armed.json") {
                continue;
            }
            const nlohmann::json manifest = nlohmann::json::parse(fileContents(entry->path()), nullptr, false);
            const nlohmann::json payload = manifest.is_object() ? manifest.value("payload", nlohmann::json::object()) : nlohmann::json::object();
            for (const nlohmann::json& medium : payload.value("media", nlohmann::json::array())) {
                const std::string role = medium.value("role", "");
                if (role == "raw_mic" || role == "system_audio" || role == "retained_audio") {
                    longest = std::max(longest, fileSeconds(medium.value("sourcePath", "")));
                }
            }
        }
        return longest;
    }

    static double fileSeconds(const fs::path& file)
    {
        unsigned char header[44] = {};
        std::ifstream(file, std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
        const std::uint32_t byteRate = header[28] | header[29] << 8 | header[30] << 16 | static_cast<std::uint32_t>(header[31]) << 24;
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        return !error && byteRate > 0 && size > sizeof header ? static_cast<double>(size - sizeof header) / byteRate : 0.0;
    }

    std::string standardError() const { return fileContents(folder / "stderr"); }

    testing::TemporaryDirectory folder;
    const std::uint16_t port = testing::freeLoopbackPort();
    const std::string token = "kill-recovery-" + std::to_string(::getpid());

private:
    pid_t pid_ = -1;
};

struct KilledMeeting {
    std::int64_t id = 0;
    double killedAfter = 0;
    double recorded = 0;
};

TEST(MeetingKillRecoveryProcessTest, EveryMeetingKilledAtARandomMomentComesBackTranscribedWithAllItsAudio)
{
    if (std::getenv("DISPLAY") == nullptr || !testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no X display or private sound server: run through scripts/with-test-services");
    }
    const int rounds = environmentNumber("TANDREL_KILL_ROUNDS", 3);
    const int longest = std::max(2, environmentNumber("TANDREL_KILL_RECORDING_SECONDS", 8));
    const unsigned seed = static_cast<unsigned>(environmentNumber("TANDREL_KILL_SEED", static_cast<int>(std::random_device{}() >> 1)));
    std::printf("kill recovery: %d rounds of up to %d s, TANDREL_KILL_SEED=%u\n", rounds, longest, seed);
    std::fflush(stdout);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killMoment(1000, longest * 1000);

    ProgramHome program;
    SystemSecureCredentialStore(std::string(SecureCredentialStoreFactory::applicationService))
        .write(program.token, SecureCredentialAccount::localAPIToken);
    // A real output renders all the time; the null sink only while something plays into it.
    testing::BackgroundCommand outputSilence("exec pacat --playback --device=velloro_test_output --latency-msec=20 --raw </dev/zero");
    const auto serving = [&] { return program.call("GET", "/v1/health").status == 200; };
    program.start();
    ASSERT_TRUE(pollKillRecoveryUntil(60s, serving)) << "the API never answered; standard error:\n" << program.standardError();

    std::vector<KilledMeeting> killed;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto started = program.call("POST", "/v1/recording/start?title=Round%20" + std::to_string(round) + "&wait=true");
        ASSERT_EQ(started.status, 200) << started.body << "\nstandard error:\n" << program.standardError();
        ASSERT_TRUE(started.body["status"]["meeting_id"].is_number_integer()) << started.body;
        KilledMeeting meeting{started.body["status"]["meeting_id"].get<std::int64_t>(), killMoment(random) / 1000.0, 0};
        {
            testing::BackgroundCommand speech(testing::speechCommand(
                "good morning everyone, thank you for joining. today we review the release plan, the open bugs and "
                "the launch checklist, then we agree who writes the announcement and who answers the press"));
            // The random moment counts from the first recorded audio: a slow start (a sanitizer
            // build, a loaded machine) would otherwise kill a meeting that holds nothing yet.
            ASSERT_TRUE(pollKillRecoveryUntil(60s, [&] { return program.recordedSeconds(meeting.id) > 0; }))
                << "the meeting recorded no audio; standard error:\n" << program.standardError();
            std::this_thread::sleep_for(std::chrono::duration<double>(meeting.killedAfter));
            meeting.recorded = program.recordedSeconds(meeting.id);
            program.killOutright();
        }
        std::printf("round %d: meeting %lld killed after %.2f s with %.2f s recorded\n", round,
                    static_cast<long long>(meeting.id), meeting.killedAfter, meeting.recorded);
        std::fflush(stdout);
        killed.push_back(meeting);

        program.start();
        ASSERT_TRUE(pollKillRecoveryUntil(60s, serving)) << "the restarted API never answered; standard error:\n"
                                                         << program.standardError();
        // The restart transcribes it again from its audio (bounded: the generated model is slow).
        std::string status;
        ASSERT_TRUE(pollKillRecoveryUntil(300s, [&] {
            const auto answer = program.call("GET", "/v1/meetings/" + std::to_string(meeting.id));
            status = answer.body.is_object() && answer.body.contains("status") ? answer.body["status"].get<std::string>() : "";
            return status == "completed" || status == "failed";
        })) << "meeting " << meeting.id << " stayed '" << status << "'";
        std::printf("round %d: meeting %lld came back %s\n", round, static_cast<long long>(meeting.id), status.c_str());
        std::fflush(stdout);
    }
    outputSilence.terminate();
    ASSERT_TRUE(program.quit()) << program.standardError();

    DictationStore library(program.supportFolder() / "recorder.db");
    library.prepareForUse();
    for (const KilledMeeting& meeting : killed) {
        SCOPED_TRACE("meeting " + std::to_string(meeting.id));
        const auto row = library.meeting(meeting.id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, MeetingStatus::completed) << "a meeting with audio never fails";
        EXPECT_FALSE(row->rawTranscript.empty()) << "transcribed again from its audio";
        ASSERT_TRUE(row->savedRecordingPath) << "its recording is kept, as the settings ask";
        const std::optional<double> seconds = soxiSeconds(*row->savedRecordingPath);
        ASSERT_TRUE(seconds) << "soxi cannot read " << *row->savedRecordingPath;
        std::printf("meeting %lld: %.2f s recorded, %.2f s kept, %.2f s long\n", static_cast<long long>(meeting.id),
                    meeting.recorded, *seconds, row->durationSeconds);
        EXPECT_NEAR(*seconds, meeting.recorded, 1.0) << "the audio recorded before the kill";
        EXPECT_NEAR(row->durationSeconds, meeting.recorded, 1.0) << "and its duration";
    }
}

// Whether `pid` holds a POSIX lock on `file`, as /proc/locks lists it (device and inode).
bool holdsLockOn(pid_t pid, const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return false;
    }
    char identity[64];
    std::snprintf(identity, sizeof identity, "%02x:%02x:%llu", major(status.st_dev), minor(status.st_dev),
                  static_cast<unsigned long long>(status.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find(" POSIX ") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
            line.find(std::string(" ") + identity + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The children of `parent` whose command starts with `prefix`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& prefix)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = fileContents(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const pid_t ppid = static_cast<pid_t>(std::atol(stat.c_str() + stat.find(' ', close + 3) + 1));
        if (ppid == parent && stat.compare(open + 1, prefix.size(), prefix) == 0) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// The library the app shares with tandrel-cli: the app keeps its SQLite locks and its log while
// the tool writes notes and the API renames the same meeting, and every write stays.
// TANDREL_STRESS_ROUNDS sets the rounds of concurrent writes (2 by default).
TEST(SharedLibraryProcessTest, TheToolAndTheAPIWritingOneMeetingLeaveTheAppItsLocksItsLogAndEveryWrite)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services");
    }
    const int rounds = environmentNumber("TANDREL_STRESS_ROUNDS", 2);
    ProgramHome program;
    SystemSecureCredentialStore(std::string(SecureCredentialStoreFactory::applicationService))
        .write(program.token, SecureCredentialAccount::localAPIToken);
    std::int64_t id = 0;
    {
        DictationStore store(program.library());
        store.prepareForUse();
        MeetingWriteValues values{};
        values.title = "Weekly sync";
        values.startTime = *parseISO8601("2026-05-01T10:00:00Z");
        values.endTime = *parseISO8601("2026-05-01T10:30:00Z");
        values.rawTranscript = "hello there";
        id = store.insertMeeting(values, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
    }
    const std::string meeting = "/v1/meetings/" + std::to_string(id);
    const auto serving = [&] { return program.call("GET", "/v1/health").status == 200; };
    program.start();
    ASSERT_TRUE(pollKillRecoveryUntil(60s, serving)) << program.standardError();
    EXPECT_TRUE(holdsLockOn(program.pid(), program.library().string() + "-shm")) << "the app holds its SQLite locks";

    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::thread> writers;
        std::atomic<int> failedNotes{0};
        for (int writer = 0; writer < 2; ++writer) {
            writers.emplace_back([&, writer] {
                for (int note = 0; note < 10; ++note) {
                    const std::string text = "notes " + std::to_string(writer) + "." + std::to_string(note);
                    if (!program.cli("meetings update-notes " + std::to_string(id) + " --stdin", text).second) {
                        ++failedNotes;
                    }
                }
            });
        }
        for (int rename = 0; rename < 10; ++rename) {
            EXPECT_EQ(program.call("PATCH", meeting + "?title=Round%20" + std::to_string(round) + "%20" + std::to_string(rename)).status, 200);
        }
        for (std::thread& writer : writers) {
            writer.join();
        }
        EXPECT_EQ(failedNotes.load(), 0);
        ASSERT_TRUE(program.isRunning()) << program.standardError();
    }
    FILE* check = ::popen(("sqlite3 '" + program.library().string() + "' 'PRAGMA integrity_check' 2>&1").c_str(), "r");
    char verdict[256] = {};
    ASSERT_NE(check, nullptr);
    ASSERT_NE(std::fgets(verdict, sizeof verdict, check), nullptr);
    ::pclose(check);
    EXPECT_EQ(std::string(verdict), "ok\n");

    // Other processes open and close the library; the app's log stays.
    EXPECT_TRUE(program.cli("meetings list").second);
    EXPECT_EQ(std::system(("sqlite3 '" + program.library().string() + "' 'SELECT count(*) FROM meetings' >/dev/null").c_str()), 0);
    EXPECT_TRUE(fs::exists(program.library().string() + "-wal")) << "the app's log survives the others' close";
    EXPECT_TRUE(holdsLockOn(program.pid(), program.library().string() + "-shm"));

    // A title set through the API is read by the tool, notes written by the tool are served by the API.
    ASSERT_EQ(program.call("PATCH", meeting + "?title=Planning").status, 200);
    EXPECT_NE(program.cli("meetings get " + std::to_string(id)).first.find("\"Planning\""), std::string::npos);
    ASSERT_TRUE(program.cli("meetings update-notes " + std::to_string(id) + " --stdin", "# From the tool").second);
    EXPECT_TRUE(pollKillRecoveryUntil(10s, [&] { return program.call("GET", meeting).body.value("notes", "") == "# From the tool"; }));

    // The last write through the API outlives a kill, the helper goes with the app, and the
    // restarted app serves on the same port.
    ASSERT_EQ(program.call("PATCH", meeting + "?title=Last%20write").status, 200);
    std::vector<pid_t> helpers;
    EXPECT_TRUE(pollKillRecoveryUntil(15s, [&] { return !(helpers = childrenNamed(program.pid(), "velloro-sensor-")).empty(); }))
        << "meeting detection never started its attribution helper";
    program.killOutright();
    for (const pid_t helper : helpers) {
        EXPECT_TRUE(pollKillRecoveryUntil(5s, [&] { return ::kill(helper, 0) != 0; })) << "a helper outlived the app";
    }
    {
        DictationStore store(program.library());
        store.prepareForUse();
        ASSERT_TRUE(store.meeting(id));
        EXPECT_EQ(store.meeting(id)->title, "Last write");
    }
    program.start();
    EXPECT_TRUE(pollKillRecoveryUntil(60s, serving)) << "the restarted app does not serve its API on the same port";
    EXPECT_TRUE(program.quit()) << program.standardError();
}

}  // namespace
}  // namespace tandrel
