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

}  // namespace tandrel::test
