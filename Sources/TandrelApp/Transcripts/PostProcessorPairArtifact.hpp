#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"
#include "TandrelApp/Identity/AppDistributionChannel.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Records, for model development, each dictation's raw transcript beside the post-processor's
// rewrite: one JSON line per pair in "postproc-pairs.jsonl" in the support folder, private to the
// user and rotated into "postproc-pairs.jsonl.1" at 16 MiB. It holds what the user said, so it is
// on only in a dev or canary build with TANDREL_DEBUG_POSTPROC_LOGS and TANDREL_LOG_POSTPROC_PAIRS
// truthy at start-up, and off for the rest of the run after a failed write. The texts never reach
// a log line. Thread-safe: append from any task.
class PostProcessorPairArtifact {
public:
    using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

    static constexpr std::int64_t entryByteLimit = 262144;
    static constexpr std::int64_t activeLimitBytes = 16777216;

    // Decides once whether pairs are recorded; touches no file.
    PostProcessorPairArtifact(AppDistributionChannel channel, const EnvironmentLookup& environment,
                              const std::filesystem::path& supportDirectory, uid_t expectedUserID = geteuid(),
                              DiagnosticArtifactSecurity::BackupExcluder backupExcluder =
                                  DiagnosticArtifactSecurity::defaultBackupExcluder);

    // The process's own environment.
    static std::optional<std::string> processEnvironment(const char* name);

    // Appends one pair; true when the line was written. A line over 256 KiB is dropped alone;
    // a failed write turns capture off. Never throws.
    bool append(std::string_view raw, std::string_view processed, std::string_view model, std::string_view asr,
                Date at) noexcept;

    bool isCaptureActive() const;
    const std::filesystem::path& fileURL() const { return file_.url(); }

private:
    mutable std::mutex lock_;
    bool captureActive_;
    BoundedDiagnosticFile file_;
    const Log& diagnosticLog_;
};

}  // namespace tandrel
