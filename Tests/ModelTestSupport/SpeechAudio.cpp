#include "ModelTestSupport/SpeechAudio.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace tandrel::test {

namespace {

void runProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error(arguments[0] + " cannot be started (scripts/bootstrap installs it)");
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
}

}  // namespace

std::vector<float> spokenSamples(const std::string& text, const std::filesystem::path& workFolder) {
    const auto wav = workFolder / "speech.wav";
    const auto raw = workFolder / "speech.f32";
    runProgram({"espeak-ng", "-w", wav.string(), text});
    runProgram({"sox", wav.string(), "-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32", "-t", "raw", raw.string()});
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

std::vector<TimedTurn> spokenConversation(const std::vector<SpokenTurn>& turns, const std::filesystem::path& wavFile,
                                          const std::filesystem::path& workFolder) {
    std::vector<TimedTurn> timed;
    std::vector<std::string> join{"sox"};
    double start = 0;
    for (std::size_t index = 0; index < turns.size(); ++index) {
        const auto spoken = workFolder / ("turn-" + std::to_string(index) + ".wav");
        const auto resampled = workFolder / ("turn-" + std::to_string(index) + "-16k.wav");
        runProgram({"espeak-ng", "-v", turns[index].voice, "-w", spoken.string(), turns[index].text});
        runProgram({"sox", spoken.string(), "-r", "16000", "-c", "1", "-b", "16", resampled.string()});
        // Every piece has the same format, so its length is its data size over two bytes a sample.
        std::ifstream in(resampled, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto data = bytes.find("data");
        if (data == std::string::npos) {
            throw std::runtime_error("sox wrote no data chunk");
        }
        const double seconds = static_cast<double>(bytes.size() - data - 8) / 2 / sampleRate;
        timed.push_back({turns[index].voice, start, start + seconds});
        start += seconds;
        join.push_back(resampled.string());
    }
    join.push_back(wavFile.string());
    runProgram(join);
    return timed;
}

std::vector<float> samplesOfLength(const std::vector<float>& samples, double seconds) {
    std::vector<float> result(static_cast<size_t>(seconds * sampleRate));
    for (size_t index = 0; index < result.size() && !samples.empty(); ++index) {
        result[index] = samples[index % samples.size()];
    }
    return result;
}

}  // namespace tandrel::test
