#include "TandrelApp/Dictation/DictationLatencyLog.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kRenamed{{
    {"trace_begin:prepare", "trace_begin_prepare"},
    {"trace_begin:hotkey", "trace_begin_hotkey"},
    {"trace_begin:toggle", "trace_begin_toggle"},
}};

constexpr std::array<std::string_view, 35> kTokens{
    "acquiring_audio", "app_scoped_explicit_prepare_begin", "app_scoped_explicit_prepare_cancelled",
    "app_scoped_explicit_prepare_end", "app_scoped_explicit_prepare_failed", "app_scoped_explicit_prepare_reused",
    "app_scoped_explicit_prepare_wait_begin", "app_scoped_explicit_prepare_wait_end", "audio_session_failed", "cancelled",
    "context_capture_enqueue", "context_capture_ready", "duck_begin", "duck_skip", "first_buffer", "first_speech",
    "meeting_active_cancel", "nemotron_hold_blocked", "nemotron_runtime_failed", "nemotron_start_failed", "nemotron_stop",
    "no_audio_timeout", "prepare_requested", "ready_for_transcription", "recorder_failed", "short_recording", "stop",
    "stop_finished", "stop_without_wav", "toggle_start", "ui_armed", "ui_speech_active", "ui_stream_active",
    "ui_stream_active_handling_begin", "ui_stream_active_received",
};

// Tried in this order; "route_snapshot" has no colon and so also takes every longer name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kPrefixes{{
    {"activation_async_prepare_started:", "activation_async_prepare_started"},
    {"activation_begin:", "activation_begin"},
    {"activation_end:", "activation_end"},
    {"activation_failed:", "activation_failed"},
    {"activation_prepare_skipped:", "activation_prepare_skipped"},
    {"activation_reused:", "activation_reused"},
    {"activation_skipped:", "activation_skipped"},
    {"cancelled:", "cancelled"},
    {"cool_down:", "cool_down"},
    {"engine_prepare_begin:", "engine_prepare_begin"},
    {"engine_prepare_end:", "engine_prepare_end"},
    {"engine_prepare_failed:", "engine_prepare_failed"},
    {"explicit_warmup_failed:", "explicit_warmup_failed"},
    {"external_begin:", "external_begin"},
    {"external_end:", "external_end"},
    {"route_refresh:", "route_refresh"},
    {"route_refresh_cancelled:", "route_refresh_cancelled"},
    {"route_refresh_deferred:", "route_refresh_deferred"},
    {"route_snapshot_refreshed:", "route_snapshot_refreshed"},
    {"route_snapshot", "route_snapshot"},
    {"sound_release_requested:", "sound_release_requested"},
    {"sound_start_requested:", "sound_start_requested"},
    {"stale_session_ignored:", "stale_session_ignored"},
    {"threshold_met:", "threshold_met"},
    {"warmup_skipped:", "warmup_skipped"},
}};

std::string classify(std::string_view event)
{
    for (const auto& [input, token] : kRenamed) {
        if (event == input) {
            return std::string(token);
        }
    }
    if (std::find(kTokens.begin(), kTokens.end(), event) != kTokens.end()) {
        return std::string(event);
    }
    for (const auto& [prefix, token] : kPrefixes) {
        if (event.starts_with(prefix)) {
            return std::string(token);
        }
    }
    return "unclassified";
}

DiagnosticArtifactPolicy latencyLogPolicy()
{
    return DiagnosticArtifactPolicy{2'097'152, DiagnosticArtifactPolicy::Trim{2'097'152, 1'048'576}, false};
}

}  // namespace

DictationLatencyEvent::DictationLatencyEvent(std::string_view untrustedEvent) : token(classify(untrustedEvent)) {}

DictationLatencyLogWriter::DictationLatencyLogWriter(std::filesystem::path url, uid_t expectedUserID)
    : file_(std::make_shared<BoundedDiagnosticFile>(std::move(url), latencyLogPolicy(), expectedUserID)),
      queue_("com.pavik.tandrel.dictation-latency-log")
{
}

std::string DictationLatencyLogWriter::line(const DictationLatencyEvent& event, const UUID& correlation,
                                            std::int64_t elapsedMilliseconds, std::string_view route,
                                            std::optional<std::int64_t> sampleDB)
{
    std::string text = "event=" + event.token + " correlation=" + correlation.lowercaseText() +
                       " elapsed_ms=" + std::to_string(std::max<std::int64_t>(elapsedMilliseconds, 0)) + " route=";
    text.append(route);
    if (sampleDB) {
        text += " sample_db=" + std::to_string(*sampleDB);
    }
    text.push_back('\n');
    return text;
}

void DictationLatencyLogWriter::append(const DictationLatencyEvent& event, const UUID& correlation,
                                       std::int64_t elapsedMilliseconds, std::string route,
                                       std::optional<std::int64_t> sampleDB)
{
    queue_.async([file = file_, event, correlation, elapsedMilliseconds, route = std::move(route), sampleDB] {
        try {
            file->append(line(event, correlation, elapsedMilliseconds, route, sampleDB));
        } catch (const std::exception&) {
            Log::dictationLatency().publicError("artifact_write_failed");
        }
    });
}

void DictationLatencyLogWriter::flush()
{
    queue_.sync([] {});
}

}  // namespace tandrel
