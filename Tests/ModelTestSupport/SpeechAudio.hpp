#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel::test {

// Speech as 16 kHz mono float samples: espeak-ng speaks `text` and sox resamples it, both real
// child processes. `workFolder` holds the intermediate files. Throws when either program fails.
std::vector<float> spokenSamples(const std::string& text, const std::filesystem::path& workFolder);

// `seconds` of 16 kHz samples: the speech repeated (or cut) to that length.
std::vector<float> samplesOfLength(const std::vector<float>& samples, double seconds);

inline constexpr int sampleRate = 16000;

// One turn of a conversation: an espeak-ng voice ("en", "en+f3", ...) and what it says.
struct SpokenTurn {
    std::string voice;
    std::string text;
};
struct TimedTurn {
    std::string voice;
    double start = 0;  // seconds
    double end = 0;
};

// The turns spoken one after the other, each by its voice, joined by sox into `wavFile` (16 kHz
// mono 16-bit PCM); returns when each turn starts and ends in it. `workFolder` holds the pieces.
std::vector<TimedTurn> spokenConversation(const std::vector<SpokenTurn>& turns, const std::filesystem::path& wavFile,
                                          const std::filesystem::path& workFolder);

}  // namespace tandrel::test
