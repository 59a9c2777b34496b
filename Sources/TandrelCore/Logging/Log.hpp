#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// Ties the lines of one operation together: a random lower-case UUID.
class LogCorrelationID {
public:
    static LogCorrelationID fresh();

    const std::string& diagnosticToken() const noexcept { return renderedValue_; }
    bool operator==(const LogCorrelationID&) const = default;

private:
    explicit LogCorrelationID(std::string renderedValue) : renderedValue_(std::move(renderedValue)) {}
    std::string renderedValue_;
};

// One typed public field of a log line. Keys and fixed values are static text and are sanitised;
// values are numbers, flags, fixed tokens or correlation identifiers, never free text.
class LogPublicField {
public:
    static LogPublicField count(StaticText key, std::int64_t value);
    static LogPublicField bytes(StaticText key, std::int64_t value);
    static LogPublicField seconds(StaticText key, std::int64_t value);
    static LogPublicField milliseconds(StaticText key, std::int64_t value);
    static LogPublicField sequence(StaticText key, std::int64_t value);
    static LogPublicField statusCode(std::int64_t value);
    static LogPublicField errorCode(std::int64_t value);
    static LogPublicField flag(StaticText key, bool value);
    static LogPublicField constant(StaticText key, StaticText value);
    static LogPublicField correlation(const LogCorrelationID& id);

    const std::string& key() const noexcept { return key_; }
    const std::string& value() const noexcept { return value_; }

private:
    LogPublicField(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
    std::string key_;
    std::string value_;
};

enum class LogLevel { notice, error };

// One finished line as handed to a sink.
struct LogEmission {
    LogLevel level;
    std::string tag;
    std::string category;
    std::string publicLine;
    std::string stderrLine;
    bool operator==(const LogEmission&) const = default;
};

using LogEmissionSink = std::function<void(const LogEmission&)>;

// The token rule of every event, key, fixed value, tag and category name: the text unchanged when
// it is 1 to 96 bytes of ASCII letters, digits, "-", ".", ":" or "_", else "invalid_token".
std::string sanitizedLogToken(std::string_view token);

#define TANDREL_LOG_CATEGORIES(X)                                         \
    X(app, "tandrel", "Tandrel")                                          \
    X(tandrelStore, "tandrel-store", "TandrelStore")                      \
    X(audioImport, "import", "Import")                                    \
    X(calendar, "calendar", "Calendar")                                   \
    X(cameraMonitor, "camera-monitor", "CameraMonitor")                   \
    X(canaryQwen, "canary-qwen", "CanaryQwen")                            \
    X(chatGPTAuth, "chatgpt-auth", "ChatGPTAuth")                         \
    X(cohere, "cohere", "Cohere")                                         \
    X(configStore, "config-store", "ConfigStore")                         \
    X(cua, "cua", "CUA")                                                  \
    X(detectionTrace, "detection-trace", "DetectionTrace")                \
    X(dictationEngineRecorder, "dictation-engine-recorder", "DictationEngineRecorder") \
    X(dictationLatency, "dictation-latency", "DictationLatency")          \
    X(dictationSession, "dictation-session", "DictationSession")          \
    X(download, "download", "Download")                                   \
    X(sonvik, "sonvik", "Sonvik")                                         \
    X(googleCal, "google-cal", "GoogleCal")                               \
    X(hotkey, "hotkey", "Hotkey")                                         \
    X(hotkeys, "hotkeys", "Hotkeys")                                      \
    X(launchAtLogin, "launch-at-login", "LaunchAtLogin")                  \
    X(localAPI, "local-api", "LocalAPI")                                  \
    X(localVQE, "localvqe", "LocalVQE")                                   \
    X(meeting, "meeting", "Meeting")                                      \
    X(meetingAec, "meeting-aec", "MeetingAec")                            \
    X(meetingDiagnostics, "meeting-diagnostics", "MeetingDiagnostics")    \
    X(meetingHook, "meeting-hook", "MeetingHook")                         \
    X(meetingMonitor, "meeting-monitor", "MeetingMonitor")                \
    X(meetingAutoStop, "meeting-auto-stop", "MeetingAutoStop")            \
    X(meetingDetection, "meeting-detection", "MeetingDetection")          \
    X(meetingNotification, "meeting-notification", "MeetingNotification") \
    X(meetingSession, "meeting-session", "MeetingSession")                \
    X(meetingStart, "meeting-start", "MeetingStart")                      \
    X(meetingSummary, "meeting-summary", "MeetingSummary")                \
    X(meetingRecordingPlayer, "meeting-recording-player", "MeetingRecordingPlayer") \
    X(meetings, "meetings", "Meetings")                                   \
    X(micRecorder, "mic-recorder", "MicRecorder")                         \
    X(modes, "modes", "Modes")                                            \
    X(nemotron, "nemotron", "Nemotron")                                   \
    X(paths, "paths", "Paths")                                            \
    X(pcmChunkRecorder, "pcm-chunk-recorder", "PCMChunkRecorder")         \
    X(postInstallChecker, "PostInstallChecker", "PostInstallChecker")     \
    X(qwen3Asr, "qwen3-asr", "Qwen3Asr")                                  \
    X(streamingDictation, "streaming-dictation", "StreamingDictation")    \
    X(streamingVad, "streaming-vad", "StreamingVadController")            \
    X(streamingMic, "streaming-mic", "StreamingMic")                      \
    X(summary, "summary", "Summary")                                      \
    X(systemAudio, "system-audio", "SystemAudio")                         \
    X(vad, "vad", "VAD")                                                  \
    X(whisperRun, "whisperrun", "WhisperRun")

// The logging facade of the whole system. Every line is "[<tag>] <event>[ <key>=<value>]..." and
// goes to the systemd journal (with the subsystem and category as fields) and to standard error.
// Logging never fails and takes no lock of its own; every member may be used from any thread.
class Log {
public:
    static constexpr std::string_view subsystem = "com.pavik.tandrel";

#define TANDREL_DECLARE_LOG_CATEGORY(member, tag, category) static const Log& member();
    TANDREL_LOG_CATEGORIES(TANDREL_DECLARE_LOG_CATEGORY)
#undef TANDREL_DECLARE_LOG_CATEGORY

    void publicNotice(StaticText event, std::initializer_list<LogPublicField> fields = {}) const;
    void publicError(StaticText event, std::initializer_list<LogPublicField> fields = {}) const;

    // Points the concurrency runtime's failure hook at Log::app(); each program calls it once at start-up.
    static void routeConcurrencyFailures() noexcept;

    // For callers that still pass free text: the text is discarded unread and a fixed event is written.
    void notice(std::string_view discardedText) const;
    void error(std::string_view discardedText) const;
    void raw(std::string_view discardedText) const;
    void rawError(std::string_view discardedText) const;

    // Library-core internals: a category with its own sink (tests capture lines through it).
    Log(StaticText tag, StaticText category, LogEmissionSink sink);
    const std::string& tag() const noexcept { return tag_; }
    const std::string& category() const noexcept { return category_; }

private:
    Log(StaticText tag, StaticText category);
    void emit(LogLevel level, std::string_view event, std::initializer_list<LogPublicField> fields) const;

    std::string tag_;
    std::string category_;
    LogEmissionSink emissionSink_;
};

}  // namespace tandrel
