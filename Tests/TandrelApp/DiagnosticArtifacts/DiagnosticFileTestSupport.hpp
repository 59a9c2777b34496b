#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"

namespace tandrel::testing {

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// The permission bits of an entry, not following a final link.
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

inline std::set<std::string> namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

template <typename Body>
void expectArtifactError(const DiagnosticArtifactError& expected, Body&& body) {
    try {
        body();
        ADD_FAILURE() << "expected " << expected.what();
    } catch (const DiagnosticArtifactError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

}  // namespace tandrel::testing
