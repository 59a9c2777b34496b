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
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelTestSupport/TinyModels.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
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
class KilledProgramHome {
public:
    KilledProgramHome()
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
    fs::path stateFolder() const { return folder / "state"; }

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

    ~KilledProgramHome()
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

    // The length of the longest whole recording under way, by its file length and the byte rate
    // its header names (the length it states may lag until the header is next brought up to date).
    double recordedSeconds() const
    {
        double longest = 0;
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(stateFolder(), error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            if (entry->path().extension() != ".wav" || !entry->is_regular_file(error)) {
                continue;
            }
            unsigned char header[44] = {};
            std::ifstream(entry->path(), std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
            const std::uint32_t byteRate = header[28] | header[29] << 8 | header[30] << 16 | static_cast<std::uint32_t>(header[31]) << 24;
            const std::uintmax_t size = entry->file_size(error);
            if (!error && byteRate > 0 && size > sizeof header) {
                longest = std::max(longest, static_cast<double>(size - sizeof header) / byteRate);
            }
        }
        return longest;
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

    KilledProgramHome program;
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
            std::this_thread::sleep_for(std::chrono::duration<double>(meeting.killedAfter));
            meeting.recorded = program.recordedSeconds();
            program.killOutright();
        }
        std::printf("round %d: meeting %lld killed after %.2f s with %.2f s recorded\n", round,
                    static_cast<long long>(meeting.id), meeting.killedAfter, meeting.recorded);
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
        EXPECT_NEAR(*seconds, meeting.recorded, 1.0) << "the audio recorded before the kill";
        EXPECT_NEAR(row->durationSeconds, meeting.recorded, 1.0) << "and its duration";
    }
}

}  // namespace
}  // namespace tandrel
