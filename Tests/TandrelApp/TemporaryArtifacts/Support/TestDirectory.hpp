#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace tandrel::testing {

// A fresh private folder under the system's temporary directory, removed with its content.
class TestDirectory {
public:
    TestDirectory();
    ~TestDirectory();
    TestDirectory(const TestDirectory&) = delete;
    TestDirectory& operator=(const TestDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Writes `content` to `file`, creating its folders.
void writeTextFile(const std::filesystem::path& file, const std::string& content);
std::string readTextFile(const std::filesystem::path& file);
// The permission bits of an entry, not following a final link.
unsigned permissionBits(const std::filesystem::path& path);
// The names in a folder.
std::set<std::string> directoryNames(const std::filesystem::path& directory);

}  // namespace tandrel::testing
