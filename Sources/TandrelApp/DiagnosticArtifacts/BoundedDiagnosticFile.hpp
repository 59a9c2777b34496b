#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string_view>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactPolicy.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactSecurity.hpp"

namespace tandrel {

// An append-only private diagnostic file capped by its policy. One instance per file, shared by
// every writer of that file in the process; appends are serialised by the instance's own lock,
// so any thread may append. Nothing is cached: each append checks the folder and the file again
// and closes the file before it returns, so other instances and processes see its growth (but are
// not excluded by the lock).
class BoundedDiagnosticFile {
public:
    // Only stores the values; the file and its folder are made by the first append.
    BoundedDiagnosticFile(std::filesystem::path url, DiagnosticArtifactPolicy policy, uid_t expectedUserID = geteuid(),
                          DiagnosticArtifactSecurity::BackupExcluder backupExcluder =
                              DiagnosticArtifactSecurity::defaultBackupExcluder);

    const std::filesystem::path& url() const { return url_; }
    const DiagnosticArtifactPolicy& policy() const { return policy_; }

    // Appends one whole record (a JSON line with its line feed, say, so that a trim keeps whole
    // records) under the policy; throws DiagnosticArtifactError.
    void append(std::string_view chunk);

private:
    // Moves the full file to the archive; does nothing when it vanished meanwhile.
    void rotate(const DiagnosticArtifactPolicy::Rotate& rule);
    void trim(const DiagnosticArtifactPolicy::Trim& rule, std::string_view chunk);
    void appendToFile(std::string_view chunk);

    const std::filesystem::path url_;
    const DiagnosticArtifactPolicy policy_;
    const uid_t expectedUserID_;
    const DiagnosticArtifactSecurity::BackupExcluder backupExcluder_;
    std::mutex lock_;
};

}  // namespace tandrel
