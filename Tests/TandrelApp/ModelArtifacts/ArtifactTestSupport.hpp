#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Platform/Files/ScratchFolder.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

namespace tandrel::testing {

inline std::string sha256Of(const std::string& bytes) {
    SHA256Digest digest;
    digest.update(bytes);
    return digest.finishHex();
}

inline std::size_t entriesContaining(const std::filesystem::path& folder, const std::string& part) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().filename().string().find(part) != std::string::npos ? 1 : 0;
    }
    return count;
}

inline constexpr const char* pinnedCommit = "0123456789abcdef0123456789abcdef01234567";

}  // namespace tandrel::testing
