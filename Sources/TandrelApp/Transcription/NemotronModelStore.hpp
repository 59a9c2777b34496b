#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tandrel {

// What decides that the streaming engine's model folder is complete: its download manifest
// ".tandrel-download-manifest.json" and agreement with the sizes on disk. Stateless; blocking; any
// thread; never fails.
struct NemotronModelStore {
    NemotronModelStore() = delete;

    static constexpr std::string_view manifestFileName = ".tandrel-download-manifest.json";

    // Schema 1, a non-empty list of distinct safe paths, each a regular file (not a link) whose size
    // is at least 1 and equals the recorded one.
    static bool isComplete(const std::filesystem::path& folder);
    // Not empty, not absolute, and no empty, "." or ".." component.
    static bool isSafeRelativePath(std::string_view path);
    // The size of a regular file, without following a final symbolic link; absent otherwise.
    static std::optional<std::int64_t> fileSize(const std::filesystem::path& file);
};

}  // namespace tandrel
