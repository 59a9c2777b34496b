#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "TandrelApp/DiagnosticArtifacts/DiagnosticArtifactError.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "TandrelCore/Foundation/Overloaded.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

using Case = DiagnosticArtifactError::Case;

// The newest bytes of `content`, at most `keepBytes`, cut forward to the start of a line; empty
// when no line starts within them.
std::string_view newestWholeLines(std::string_view content, std::int64_t keepBytes) {
    const std::size_t kept = std::min(static_cast<std::size_t>(std::max<std::int64_t>(keepBytes, 0)), content.size());
    const std::size_t start = content.size() - kept;
    if (start == 0 || content[start - 1] == '\n') {
        return content.substr(start);
    }
    const std::size_t lineFeed = content.find('\n', start);
    return lineFeed == std::string_view::npos ? std::string_view() : content.substr(lineFeed + 1);
}

}  // namespace

BoundedDiagnosticFile::BoundedDiagnosticFile(fs::path url, DiagnosticArtifactPolicy policy, uid_t expectedUserID,
                                             DiagnosticArtifactSecurity::BackupExcluder backupExcluder)
    : url_(std::move(url)),
      policy_(std::move(policy)),
      expectedUserID_(expectedUserID),
      backupExcluder_(std::move(backupExcluder)) {}

void BoundedDiagnosticFile::append(std::string_view chunk) {
    const auto chunkBytes = static_cast<std::int64_t>(chunk.size());
    if (policy_.activeLimitBytes < chunkBytes) {
        throw DiagnosticArtifactError(Case::capacityExceeded);
    }
    const std::lock_guard guard(lock_);
    DiagnosticArtifactSecurity::ensureDirectory(url_.parent_path(), expectedUserID_, policy_.containsRawContent,
                                                backupExcluder_);
    const std::int64_t grown = DiagnosticArtifactSecurity::fileSizeIfPresent(url_, expectedUserID_).value_or(0) + chunkBytes;
    const bool appendsAfterwards = std::visit(
        Overloaded{
            [&](const DiagnosticArtifactPolicy::Rotate& rule) {
                if (grown > policy_.activeLimitBytes) {
                    rotate(rule);
                }
                return true;
            },
            [&](const DiagnosticArtifactPolicy::Trim& rule) {
                if (grown <= rule.triggerBytes) {
                    return true;
                }
                trim(rule, chunk);
                return false;
            },
            [&](const DiagnosticArtifactPolicy::Reject&) {
                if (grown > policy_.activeLimitBytes) {
                    throw DiagnosticArtifactError(Case::capacityExceeded);
                }
                return true;
            },
        },
        policy_.overflow);
    if (appendsAfterwards) {
        appendToFile(chunk);
    }
}

void BoundedDiagnosticFile::rotate(const DiagnosticArtifactPolicy::Rotate& rule) {
    if (!DiagnosticArtifactSecurity::fileSizeIfPresent(url_, expectedUserID_)) {
        return;
    }
    const fs::path archive = url_.parent_path() / rule.archiveName;
    if (DiagnosticArtifactSecurity::fileSizeIfPresent(archive, expectedUserID_) && unlink(archive.c_str()) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    if (rename(url_.c_str(), archive.c_str()) != 0 || chmod(archive.c_str(), 0600) != 0) {
        throw DiagnosticArtifactError::systemCall(errno);
    }
    if (policy_.containsRawContent) {
        DiagnosticArtifactSecurity::excludeFromBackup(backupExcluder_, archive);
    }
}

void BoundedDiagnosticFile::trim(const DiagnosticArtifactPolicy::Trim& rule, std::string_view chunk) {
    std::string joined = DiagnosticArtifactSecurity::readIfPresent(url_, expectedUserID_).value_or(std::string());
    joined.append(chunk);
    const std::string_view tail = newestWholeLines(joined, rule.keepBytes);
    if (static_cast<std::int64_t>(tail.size()) > policy_.activeLimitBytes) {
        throw DiagnosticArtifactError(Case::capacityExceeded);
    }
    DiagnosticArtifactSecurity::atomicReplace(tail, url_, expectedUserID_, policy_.containsRawContent, backupExcluder_);
}

void BoundedDiagnosticFile::appendToFile(std::string_view chunk) {
    const platform::FileDescriptor descriptor =
        DiagnosticArtifactSecurity::openPrivateFile(url_, O_WRONLY | O_APPEND | O_CREAT, expectedUserID_);
    if (policy_.containsRawContent) {
        DiagnosticArtifactSecurity::excludeFromBackup(backupExcluder_, url_);
    }
    DiagnosticArtifactSecurity::write(chunk, descriptor.get());
}

}  // namespace tandrel
