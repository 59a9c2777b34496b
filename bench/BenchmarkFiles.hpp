#pragma once

#include <filesystem>

namespace tandrel::bench {

// The folder that holds the generated models and the speech of this run.
const std::filesystem::path& benchmarkFolder();

// Threads every runtime uses here: the machine's other work stays out of the figures.
inline constexpr int benchmarkThreads = 2;

}  // namespace tandrel::bench
