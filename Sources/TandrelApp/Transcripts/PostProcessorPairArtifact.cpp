#include "TandrelApp/Transcripts/PostProcessorPairArtifact.hpp"

#include <exception>

#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessorConfig.hpp"
#include "TandrelApp/Transcripts/TranscriptText.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

namespace {

bool captureAllowed(AppDistributionChannel channel, const PostProcessorPairArtifact::EnvironmentLookup& environment)
{
    return channel != AppDistributionChannel::production &&
           Qwen3PostProcessorLogging::isTruthy(environment("TANDREL_DEBUG_POSTPROC_LOGS")) &&
           Qwen3PostProcessorLogging::isTruthy(environment("TANDREL_LOG_POSTPROC_PAIRS"));
}

// One compact JSON object, keys in the order of the entry.
std::string encodedEntry(const std::string& ts, std::string_view raw, std::string_view processed, std::string_view model,
                         std::string_view asr)
{
    std::string line = "{";
    const auto field = [&line](const char* key, std::string_view value, bool first) {
        if (!first) {
            line += ',';
        }
        appendCanonicalJSONString(line, key);
        line += ':';
        appendCanonicalJSONString(line, std::string(value));
    };
    field("ts", ts, true);
    field("raw", raw, false);
    field("processed", processed, false);
    field("model", model, false);
    field("asr", asr, false);
    line += '}';
    return line;
}

}  // namespace

std::optional<std::string> PostProcessorPairArtifact::processEnvironment(const char* name)
{
    return platform::environmentValue(name);
}

PostProcessorPairArtifact::PostProcessorPairArtifact(AppDistributionChannel channel, const EnvironmentLookup& environment,
                                                     const std::filesystem::path& supportDirectory, uid_t expectedUserID,
                                                     DiagnosticArtifactSecurity::BackupExcluder backupExcluder)
    : captureActive_(captureAllowed(channel, environment)),
      file_(supportDirectory / "postproc-pairs.jsonl",
            DiagnosticArtifactPolicy{activeLimitBytes, DiagnosticArtifactPolicy::Rotate{"postproc-pairs.jsonl.1"}, true},
            expectedUserID, std::move(backupExcluder)),
      diagnosticLog_(Log::app())
{
    if (captureActive_) {
        diagnosticLog_.publicNotice("sensitive_capture_enabled");
    }
}

bool PostProcessorPairArtifact::isCaptureActive() const
{
    std::lock_guard guard(lock_);
    return captureActive_;
}

bool PostProcessorPairArtifact::append(std::string_view raw, std::string_view processed, std::string_view model,
                                       std::string_view asr, Date at) noexcept
{
    if (!isCaptureActive()) {
        return false;
    }
    try {
        diagnosticLog_.publicNotice("sensitive_capture_enabled",
                                    {LogPublicField::count("raw_characters", TranscriptText::codePointCount(raw)),
                                     LogPublicField::count("processed_characters", TranscriptText::codePointCount(processed))});
        std::string line;
        try {
            line = encodedEntry(iso8601MillisecondText(at).value_or(""), raw, processed, model, asr);
        } catch (const std::exception&) {
            diagnosticLog_.publicError("postprocessor_pair_encode_failed");
            return false;
        }
        line += '\n';
        const auto entryBytes = static_cast<std::int64_t>(line.size());
        if (entryBytes > entryByteLimit) {
            diagnosticLog_.publicError("postprocessor_pair_entry_rejected", {LogPublicField::bytes("entry_bytes", entryBytes)});
            return false;
        }
        try {
            file_.append(line);
        } catch (const std::exception&) {
            {
                std::lock_guard guard(lock_);
                captureActive_ = false;
            }
            diagnosticLog_.publicError("postprocessor_pair_capture_disabled");
            return false;
        }
        diagnosticLog_.publicNotice("postprocessor_pair_captured", {LogPublicField::bytes("entry_bytes", entryBytes)});
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tandrel
