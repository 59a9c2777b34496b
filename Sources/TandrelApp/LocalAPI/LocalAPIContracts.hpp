#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Whether the local API may use the library.
enum class LocalAPIDatabaseAvailability { unavailable, available };

// The readiness generation a request started under; valid while the library stays available
// under that same generation.
struct LocalAPIDatabaseReadinessLease {
    std::uint64_t generation = 0;
    bool operator==(const LocalAPIDatabaseReadinessLease&) const = default;
};

struct LocalAPIRecordingStatus {
    bool isRecording = false;
    bool isStarting = false;
    std::optional<std::int64_t> meetingID;
    std::optional<std::string> title;
    // ISO 8601 in UTC with whole seconds.
    std::optional<std::string> startedAt;
    std::optional<double> elapsedSeconds;
    bool operator==(const LocalAPIRecordingStatus&) const = default;
};

struct LocalAPITranscribeJob {
    std::string jobID;
    // "running", "completed" or "failed".
    std::string status;
    std::string path;
    std::optional<std::int64_t> meetingID;
    std::optional<std::string> error;
    std::string createdAt;
    bool operator==(const LocalAPITranscribeJob&) const = default;
};

struct LocalAPIServedModel {
    std::string id;
    std::string label;
    std::int64_t contextTokens = 0;
    bool operator==(const LocalAPIServedModel&) const = default;
};

// The JSON objects of the three records, with snake-case keys; absent optionals left out.
nlohmann::json toJSON(const LocalAPIRecordingStatus& status);
nlohmann::json toJSON(const LocalAPITranscribeJob& job);

struct LocalAPIControlResult {
    struct Ok {
        LocalAPIRecordingStatus status;
    };
    struct Conflict {
        std::string message;
    };
    struct Failed {
        std::string message;
    };
    // The recorder cannot take the request now (503): `reason` is a stable token for clients,
    // `message` says what the user should do.
    struct Unavailable {
        std::string message;
        std::string reason;
    };
    std::variant<Ok, Conflict, Failed, Unavailable> value;
};

struct LocalAPITranscribeStartResult {
    struct Ok {
        LocalAPITranscribeJob job;
    };
    struct Conflict {
        std::string message;
    };
    struct Invalid {
        std::string message;
    };
    struct Failed {
        std::string message;
    };
    std::variant<Ok, Conflict, Invalid, Failed> value;
};

enum class LocalAPIMeetingRenameResult { renamed, notFound, unavailable, failed };

// What the chat operation throws; its case picks the status code, its message is the answer.
class LocalAPIModelError final : public Error {
public:
    enum class Case { noModel, unavailable, failed };
    LocalAPIModelError(Case which, std::string message)
        : Error("LocalAPIModelError", static_cast<std::int64_t>(which), std::move(message)), which_(which) {}
    Case which() const noexcept { return which_; }

private:
    Case which_;
};

// The four slots the application fills. Every operation is asynchronous, safe to call from any
// thread, and gets the request's readiness lease last; the server calls them from its request
// tasks, never on its queue.
struct LocalAPIControlHandler {
    std::function<Task<LocalAPIRecordingStatus>(LocalAPIDatabaseReadinessLease)> status;
    std::function<Task<LocalAPIControlResult>(std::optional<std::string> title, LocalAPIDatabaseReadinessLease)>
        startRecording;
    std::function<Task<LocalAPIControlResult>(LocalAPIDatabaseReadinessLease)> stopRecording;
    std::function<Task<LocalAPIControlResult>(std::string title, LocalAPIDatabaseReadinessLease)> renameRecording;
};

using LocalAPIMeetingRenameHandler =
    std::function<Task<LocalAPIMeetingRenameResult>(std::int64_t id, std::string title, LocalAPIDatabaseReadinessLease)>;

struct LocalAPIModelHandler {
    std::function<Task<std::vector<LocalAPIServedModel>>(LocalAPIDatabaseReadinessLease)> listModels;
    // The answer text; throws LocalAPIModelError (or anything else, answered as an inference failure).
    std::function<Task<std::string>(std::string system, std::string user, std::optional<std::string> model,
                                    LocalAPIDatabaseReadinessLease)>
        chat;
};

struct LocalAPITranscribeHandler {
    std::function<Task<LocalAPITranscribeStartResult>(std::string path, LocalAPIDatabaseReadinessLease)> start;
    std::function<Task<std::optional<LocalAPITranscribeJob>>(std::string jobID, LocalAPIDatabaseReadinessLease)> job;
};

// What the recording coordinator announces to event-stream subscribers.
struct LocalAPILifecycleEvent {
    struct RecordingStarted {
        std::int64_t meetingID;
        std::string title;
        Date startedAt;
    };
    struct RecordingStopped {
        std::int64_t meetingID;
        std::optional<std::string> title;
        bool discarded;
    };
    struct NotesReady {
        std::int64_t meetingID;
        std::string title;
    };
    struct TranscribeCompleted {
        std::string jobID;
        std::int64_t meetingID;
        std::string title;
    };
    struct TranscribeFailed {
        std::string jobID;
        std::string error;
    };
    struct SpeakersIdentified {
        std::int64_t meetingID;
        std::int64_t speakerCount;
        std::int64_t named;
    };
    std::variant<RecordingStarted, RecordingStopped, NotesReady, TranscribeCompleted, TranscribeFailed,
                 SpeakersIdentified>
        value;

    // "recording_started", "recording_stopped", "notes_ready", "transcribe_completed",
    // "transcribe_failed" or "speakers_identified".
    std::string name() const;
    // One line of compact JSON with sorted keys and "\/" escapes; "{}" if it cannot be written.
    std::string json() const;
};

}  // namespace tandrel
