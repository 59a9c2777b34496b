#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tandrel {

// The content and identity of one legacy credential file as read.
struct LegacyOAuthFileSource {
    std::string data;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::string digest;  // SHA-256 of `data`, 32 bytes
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    std::uint32_t owner = 0;
    std::uint16_t permissions = 0;
    bool operator==(const LegacyOAuthFileSource&) const = default;
};

// The one place that reads and removes a legacy credential file. Every operation throws
// OAuthCredentialPersistenceError.
class LegacyOAuthTokenFileStoring {
public:
    using Acceptor = std::function<bool(const std::string& bytes)>;
    virtual ~LegacyOAuthTokenFileStoring() = default;

    // The current file, or nothing when there is none.
    virtual std::optional<LegacyOAuthFileSource> read() = 0;
    // Deletes the file only while it is still exactly the one described.
    virtual void deleteIfMatching(const LegacyOAuthFileSource& expected) = 0;
    // Deletes a leftover quarantine and the file, each only when its acceptor accepts its bytes.
    virtual void deleteIfPresent(const Acceptor& acceptingCurrent, const Acceptor& acceptingQuarantine) = 0;
};

// The legacy file store over POSIX calls relative to the verified folder's descriptor. A file is
// read only when it is provably the user's own private regular file (no link, owner-only 0600, at
// most 1 MiB, unchanged while read), and deleted only through a rename into a quarantine name and
// a verified unlink, so that an interrupted deletion is finished or undone later. Every operation
// holds a process-wide lock and an exclusive flock on ".oauth-credentials.lock" beside the file.
// Thread-safe; the acceptors must not call a store of the same folder.
class POSIXLegacyOAuthTokenFileStore final : public LegacyOAuthTokenFileStoring {
public:
    using Hook = std::function<void()>;
    static constexpr std::int64_t maximumFileBytes = 1024 * 1024;

    // The hooks run just before and just after the rename into quarantine, for injected failures.
    explicit POSIXLegacyOAuthTokenFileStore(std::filesystem::path fileURL, Hook beforeQuarantineRename = {},
                                            Hook afterQuarantineRename = {});

    std::optional<LegacyOAuthFileSource> read() override;
    void deleteIfMatching(const LegacyOAuthFileSource& expected) override;
    void deleteIfPresent(const Acceptor& acceptingCurrent, const Acceptor& acceptingQuarantine) override;

    const std::filesystem::path& supportDirectoryURL() const noexcept { return supportDirectoryURL_; }
    const std::filesystem::path& lockURL() const noexcept { return lockURL_; }
    const std::string& quarantineName() const noexcept { return quarantineName_; }

private:
    void withExclusiveAccess(const std::function<void(int folder)>& body);
    std::optional<LegacyOAuthFileSource> readUnlocked(int folder, const std::string& name);
    bool entryExists(int folder, const std::string& name);
    void quarantineAndDelete(int folder, const LegacyOAuthFileSource& expected);
    void unlinkQuarantine(int folder, const LegacyOAuthFileSource& expected);
    void restoreQuarantine(int folder);
    void deleteStaleQuarantineIfPresent(int folder, const Acceptor& accepting);

    std::filesystem::path supportDirectoryURL_;
    std::filesystem::path lockURL_;
    std::string fileName_;
    std::string quarantineName_;
    Hook beforeQuarantineRename_;
    Hook afterQuarantineRename_;
};

}  // namespace tandrel
