#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// A temporary-artifact manager in a private folder whose next files can be refused: while
// `refuseNewFiles` is set, naming a new artifact fails as a full disk would.
class SessionArtifacts {
public:
    SessionArtifacts()
        : manager_(std::make_unique<TemporaryArtifactManager>(
              root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"}, "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E28",
              TemporaryArtifactManager::defaultExpirationInterval, currentSystemDate, [this] {
                  if (refuseNewFiles.load()) {
                      throw std::system_error(ENOSPC, std::generic_category(), "no space left for a new artifact");
                  }
                  return newUUIDText();
              })) {}

    TemporaryArtifactManager& manager() { return *manager_; }
    // Every regular file of the session's category folders.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        if (!std::filesystem::exists(root_.path())) {
            return found;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && !name.starts_with(".")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    std::atomic<bool> refuseNewFiles{false};

private:
    TemporaryDirectory root_;
    std::unique_ptr<TemporaryArtifactManager> manager_;
};

inline std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

inline std::uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// The 16-bit samples after the 44-byte header.
inline std::vector<std::int16_t> wavSamples(const std::filesystem::path& file) {
    const std::string bytes = fileBytes(file);
    std::vector<std::int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

}  // namespace tandrel::testing
