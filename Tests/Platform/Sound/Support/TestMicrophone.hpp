#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace tandrel::testing {

// The private sound server of scripts/with-test-services: its default source is the monitor of
// the null sink below, so whatever a test plays into that sink is what a recorder hears.
inline constexpr const char* testMicrophoneSink = "velloro_test_microphone";
inline constexpr const char* testMicrophoneSource = "velloro_test_microphone.monitor";

// A shell command run in the background; waited for when it goes.
class BackgroundCommand {
public:
    explicit BackgroundCommand(const std::string& command) {
        const char* arguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) {
            pid_ = -1;
        }
    }
    ~BackgroundCommand() { wait(); }
    BackgroundCommand(const BackgroundCommand&) = delete;
    BackgroundCommand& operator=(const BackgroundCommand&) = delete;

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

// Runs pactl with `arguments` and tells whether it succeeded.
inline bool pactl(const std::string& arguments) { return std::system(("pactl " + arguments + " >/dev/null").c_str()) == 0; }

// Plays `text` spoken by espeak-ng into `sink`.
inline std::string speechCommand(const std::string& text, const std::string& sink = testMicrophoneSink) {
    return "espeak-ng --stdout '" + text + "' | paplay --device=" + sink;
}

// Plays a sine tone of `seconds` at `frequency` Hz and `gain` (0 to 1) made by sox into `sink`.
inline std::string toneCommand(double seconds, double frequency, double gain,
                               const std::string& sink = testMicrophoneSink) {
    return "sox -q -n -r 48000 -c 1 -t wav - synth " + std::to_string(seconds) + " sine " + std::to_string(frequency) +
           " vol " + std::to_string(gain) + " | paplay --device=" + sink;
}

}  // namespace tandrel::testing
