#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "TandrelApp/Credentials/MemorySecureCredentialStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"

namespace tandrel::testing {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Writes a settings file as the user would leave it: mode 0600 unless told otherwise.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

inline mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The in-memory credential store with faults a test can switch on, and a count of the calls made.
class FaultyCredentialStore final : public SecureCredentialStoring {
public:
    std::set<SecureCredentialAccount> failingReads;
    std::set<SecureCredentialAccount> failingWrites;
    std::set<SecureCredentialAccount> corruptReads;
    // The first write to these accounts stores a different value than it was given.
    std::set<SecureCredentialAccount> mismatchedWrites;
    int calls = 0;

    std::optional<std::string> read(SecureCredentialAccount account) override {
        ++calls;
        if (failingReads.contains(account)) {
            throw SecureCredentialStoreError::unavailable(-1);
        }
        if (corruptReads.contains(account)) {
            throw SecureCredentialStoreError::corrupt();
        }
        return values.read(account);
    }
    void write(std::string_view value, SecureCredentialAccount account) override {
        ++calls;
        if (failingWrites.contains(account)) {
            throw SecureCredentialStoreError::unavailable(-2);
        }
        if (mismatchedWrites.erase(account) > 0) {
            values.write(std::string(value) + "-altered", account);
            return;
        }
        values.write(value, account);
    }
    void remove(SecureCredentialAccount account) override {
        ++calls;
        values.remove(account);
    }

    MemorySecureCredentialStore values;
};

}  // namespace tandrel::testing
