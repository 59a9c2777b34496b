#pragma once

#include <filesystem>
#include <string>

namespace tandrel::bench {

// The folder that holds the generated models and the speech of this run.
const std::filesystem::path& benchmarkFolder();

// Threads every runtime uses here: the machine's other work stays out of the figures.
inline constexpr int benchmarkThreads = 2;

// The bridge-to-raw ratio a pair aims below, when it is not the bridges' 1.05. Returns true so that
// a translation unit can register its goal in a static initialiser.
bool registerPairGoal(const std::string& pair, double goal);

}  // namespace tandrel::bench
