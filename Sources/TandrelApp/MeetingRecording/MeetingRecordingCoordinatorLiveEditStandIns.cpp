// Stand-ins of the live-editing caches' members that the discard calls: write-through of the
// cached title and notes, and the reads that prefer the cache. The live-editing implementation
// takes their place.
#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// Runs one library write; a failure is logged and may make the library unavailable.
template <class Write>
bool writeLiveEdit(MeetingRecordingCoordinatorEnvironment& app, Write write) {
    if (!app.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return false;
    }
    try {
        write(app.dictationStore());
        return true;
    } catch (...) {
        Log::app().publicError("store_write_failed");
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
            app.transitionDatabaseUnavailable(*reason);
        }
        return false;
    }
}

std::optional<MeetingRecord> storedMeeting(MeetingRecordingCoordinatorEnvironment& app, std::int64_t id) {
    if (!app.isDatabaseAvailable()) {
        return std::nullopt;
    }
    try {
        return app.dictationStore().meeting(id);
    } catch (...) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::read)) {
            app.transitionDatabaseUnavailable(*reason);
        }
        return std::nullopt;
    }
}

}  // namespace

void MeetingRecordingCoordinator::flushCachedMeetingTitle(std::int64_t id) {
    const auto cached = liveMeetingTitleCache_.find(id);
    if (cached == liveMeetingTitleCache_.end()) {
        return;
    }
    const std::string title = cached->second;
    if (writeLiveEdit(app_, [&](DictationStore& store) { store.updateMeetingTitle(id, title); })) {
        liveMeetingTitleCache_.erase(id);
    }
}

void MeetingRecordingCoordinator::flushCachedMeetingManualNotes(std::int64_t id, bool) {
    const auto cached = liveManualNotesCache_.find(id);
    if (cached == liveManualNotesCache_.end()) {
        return;
    }
    const std::string notes = cached->second;
    writeLiveEdit(app_, [&](DictationStore& store) { store.updateMeetingManualNotes(id, notes); });
}

std::string MeetingRecordingCoordinator::manualNotesForLiveMeeting(std::int64_t id) {
    if (const auto cached = liveManualNotesCache_.find(id); cached != liveManualNotesCache_.end()) {
        return cached->second;
    }
    const auto meeting = storedMeeting(app_, id);
    return meeting ? meeting->manualNotes : std::string();
}

std::optional<std::string> MeetingRecordingCoordinator::liveMeetingTitle(std::int64_t id) {
    if (const auto cached = liveMeetingTitleCache_.find(id); cached != liveMeetingTitleCache_.end()) {
        return cached->second;
    }
    const auto meeting = storedMeeting(app_, id);
    return meeting ? std::optional(meeting->title) : std::nullopt;
}

bool MeetingRecordingCoordinator::hasPersistedMeetingManualNotes(std::int64_t id, const std::string& notes) {
    const auto meeting = storedMeeting(app_, id);
    return meeting && meeting->manualNotes == notes;
}

void MeetingRecordingCoordinator::clearCachedMeetingManualNotes(std::int64_t id) { liveManualNotesCache_.erase(id); }

}  // namespace tandrel
