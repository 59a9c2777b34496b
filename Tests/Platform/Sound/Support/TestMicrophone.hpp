#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::testing {

// The private sound server of scripts/with-test-services: its default source is the monitor of
// the null sink below, so whatever a test plays into that sink is what a recorder hears.
inline constexpr const char* testMicrophoneSink = "velloro_test_microphone";
inline constexpr const char* testMicrophoneSource = "velloro_test_microphone.monitor";

// A shell command run in the background; waited for when it goes. It ends with the thread that
// started it too: a test that is killed (its time-out, a crash) must not leave an endless player
// behind, which would hold the test runner's output pipe open for ever.
class BackgroundCommand {
public:
    explicit BackgroundCommand(const std::string& command) {
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            ::execl("/bin/sh", "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~BackgroundCommand() { wait(); }
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

    // Ends the command (run it with exec so that the shell is the command).
    void terminate() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
    }
    // The exit status (-1 when it could not run).
    int wait() {
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid_ = -1;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Whether the private sound server is there (scripts/with-test-services exports its address).
inline bool hasTestSoundServer() {
    return std::getenv("PULSE_SERVER") != nullptr && std::system("pactl info >/dev/null 2>&1") == 0;
}

// What `pactl get-default-source` prints, without the line break.
inline std::string defaultSource() {
    FILE* pipe = ::popen("pactl get-default-source", "r");
    char line[256] = {};
    const bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    std::string text = read ? line : "";
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

// The server index of the source named `name`.
inline std::optional<std::uint32_t> sourceIndex(const std::string& name) {
    FILE* pipe = ::popen("pactl list short sources", "r");
    char line[512];
    std::optional<std::uint32_t> index;
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        if (std::string(line).find("\t" + name + "\t") != std::string::npos) {
            index = static_cast<std::uint32_t>(std::stoul(line));
        }
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return index;
}

// Runs pactl with `arguments` and tells whether it succeeded.
inline bool pactl(const std::string& arguments) { return std::system(("pactl " + arguments + " >/dev/null").c_str()) == 0; }

// Plays `text` spoken by espeak-ng into `sink`.
inline std::string speechCommand(const std::string& text, const std::string& sink = testMicrophoneSink) {
    return "espeak-ng --stdout '" + text + "' | paplay --device=" + sink;
}

// Plays a sine tone of `seconds` at `frequency` Hz and `gain` (0 to 1) made by sox into `sink`.
// At 16 kHz: a stream at 44.1 or 48 kHz makes the server reconfigure the sink first, which
// delays the sound by about two seconds.
inline std::string toneCommand(double seconds, double frequency, double gain,
                               const std::string& sink = testMicrophoneSink) {
    return "sox -q -n -r 16000 -c 1 -t wav - synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) +
           " vol " + std::to_string(gain) + " | paplay --device=" + sink;
}

// A module of the sound server loaded for one test and unloaded when the value goes.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& arguments) {
        FILE* pipe = ::popen(("pactl load-module " + arguments).c_str(), "r");
        if (pipe != nullptr) {
            char line[64] = {};
            const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
            if (::pclose(pipe) == 0 && read) {
                index_ = line;
                index_.erase(index_.find_last_not_of(" \n") + 1);
            }
        }
    }
    ~LoadedModule() {
        if (!index_.empty()) {
            pactl("unload-module " + index_);
        }
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool loaded() const { return !index_.empty(); }

private:
    std::string index_;
};

// A further microphone for one test: a null sink to play into, recorded through its monitor,
// removed again (with the server's default source restored) when the value goes.
class VirtualMicrophone {
public:
    explicit VirtualMicrophone(const std::string& name)
        : sinkName(name),
          sourceName(name + ".monitor"),
          sink_("module-null-sink sink_name=" + sinkName) {
        // Like a real microphone it delivers silence while nothing plays (see scripts/with-test-services).
        silence_ = std::make_unique<BackgroundCommand>("exec pacat --playback --device=" + sinkName +
                                                       " --latency-msec=20 --raw </dev/zero");
        for (int attempt = 0; attempt < 100 && !isRunning(); ++attempt) {
            ::usleep(50000);
        }
    }
    ~VirtualMicrophone() {
        silence_->terminate();
        silence_.reset();
        pactl(std::string("set-default-source ") + testMicrophoneSource);
    }
    VirtualMicrophone(const VirtualMicrophone&) = delete;
    VirtualMicrophone& operator=(const VirtualMicrophone&) = delete;

    bool loaded() const { return sink_.loaded(); }

    const std::string sinkName;
    const std::string sourceName;

private:
    // Whether the sink renders, that is the silence flows.
    bool isRunning() const {
        return std::system(("pactl list short sinks | grep -q '" + sinkName + "\\s.*RUNNING'").c_str()) == 0;
    }

    LoadedModule sink_;
    std::unique_ptr<BackgroundCommand> silence_;
};

}  // namespace tandrel::testing
