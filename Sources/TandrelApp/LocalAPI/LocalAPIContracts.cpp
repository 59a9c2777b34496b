#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"

#include "TandrelCore/Foundation/CanonicalJSON.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Foundation/Overloaded.hpp"

namespace tandrel {

nlohmann::json toJSON(const LocalAPIRecordingStatus& status) {
    nlohmann::json object = {{"is_recording", status.isRecording}, {"is_starting", status.isStarting}};
    if (status.meetingID) {
        object["meeting_id"] = *status.meetingID;
    }
    if (status.title) {
        object["title"] = *status.title;
    }
    if (status.startedAt) {
        object["started_at"] = *status.startedAt;
    }
    if (status.elapsedSeconds) {
        object["elapsed_seconds"] = *status.elapsedSeconds;
    }
    return object;
}

nlohmann::json toJSON(const LocalAPITranscribeJob& job) {
    nlohmann::json object = {
        {"job_id", job.jobID}, {"status", job.status}, {"path", job.path}, {"created_at", job.createdAt}};
    if (job.meetingID) {
        object["meeting_id"] = *job.meetingID;
    }
    if (job.error) {
        object["error"] = *job.error;
    }
    return object;
}

std::string LocalAPILifecycleEvent::name() const {
    return std::visit(Overloaded{
                          [](const RecordingStarted&) { return "recording_started"; },
                          [](const RecordingStopped&) { return "recording_stopped"; },
                          [](const NotesReady&) { return "notes_ready"; },
                          [](const TranscribeCompleted&) { return "transcribe_completed"; },
                          [](const TranscribeFailed&) { return "transcribe_failed"; },
                          [](const SpeakersIdentified&) { return "speakers_identified"; },
                      },
                      value);
}

std::string LocalAPILifecycleEvent::json() const {
    const nlohmann::json object = std::visit(
        Overloaded{
            [](const RecordingStarted& event) {
                return nlohmann::json{{"meeting_id", event.meetingID},
                                      {"title", event.title},
                                      {"started_at", iso8601Text(event.startedAt)}};
            },
            [](const RecordingStopped& event) {
                nlohmann::json data{{"meeting_id", event.meetingID}, {"discarded", event.discarded}};
                if (event.title) {
                    data["title"] = *event.title;
                }
                return data;
            },
            [](const NotesReady& event) {
                return nlohmann::json{{"meeting_id", event.meetingID}, {"title", event.title}};
            },
            [](const TranscribeCompleted& event) {
                return nlohmann::json{
                    {"job_id", event.jobID}, {"meeting_id", event.meetingID}, {"title", event.title}};
            },
            [](const TranscribeFailed& event) {
                return nlohmann::json{{"job_id", event.jobID}, {"error", event.error}};
            },
            [](const SpeakersIdentified& event) {
                return nlohmann::json{
                    {"meeting_id", event.meetingID}, {"speaker_count", event.speakerCount}, {"named", event.named}};
            },
        },
        value);
    try {
        return canonicalJSON(object);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

}  // namespace tandrel
