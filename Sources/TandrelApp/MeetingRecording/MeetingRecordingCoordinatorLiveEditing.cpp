#include <chrono>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingCoordinator.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr auto kNotesInterval = std::chrono::duration_cast<Clock::Duration>(
    std::chrono::duration<double>(MeetingRecordingCoordinator::liveManualNotesPersistInterval));

}  // namespace

// --- Title ---------------------------------------------------------------------------------------

bool MeetingRecordingCoordinator::updateMeetingTitle(std::int64_t id, const std::string& title) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return false;
    }
    liveMeetingTitleCache_[id] = title;
    try {
        // Without generations: the rename wins over an older pending editor edit of the title.
        app_.meetingEditorPersistence().persistDirectMeetingTitle(id, title, std::nullopt);
    } catch (...) {
        Log::app().publicError("failed_to_update_meeting_title");
        return false;
    }
    liveMeetingTitleCache_.erase(id);
    app_.syncAppState();
    return true;
}

void MeetingRecordingCoordinator::flushCachedMeetingTitle(std::int64_t id) {
    const auto cached = liveMeetingTitleCache_.find(id);
    if (cached == liveMeetingTitleCache_.end() || !app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    const std::string title = cached->second;
    try {
        // The direct write has classified a library failure and made the library unavailable.
        app_.meetingEditorPersistence().persistDirectMeetingTitle(id, title, std::nullopt);
    } catch (...) {
        Log::app().publicError("failed_to_flush_cached_meeting_title");
        return;
    }
    liveMeetingTitleCache_.erase(id);
}

std::optional<std::string> MeetingRecordingCoordinator::liveMeetingTitle(std::int64_t id) {
    if (const auto cached = liveMeetingTitleCache_.find(id); cached != liveMeetingTitleCache_.end()) {
        return cached->second;
    }
    const std::optional<MeetingRecord> meeting = readLiveMeeting(id);
    return meeting ? std::optional(meeting->title) : std::nullopt;
}

std::optional<MeetingRecord> MeetingRecordingCoordinator::readLiveMeeting(std::int64_t id) {
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return std::nullopt;
    }
    try {
        return app_.dictationStore().meeting(id);
    } catch (...) {
        if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::read)) {
            app_.transitionDatabaseUnavailable(*reason);
        }
        return std::nullopt;
    }
}

// --- Manual notes --------------------------------------------------------------------------------

void MeetingRecordingCoordinator::cacheMeetingManualNotes(std::int64_t id, const std::string& notes) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    // Notes typed while the library is gone are kept too; they are written when it returns.
    liveManualNotesCache_[id] = notes;
    if (app_.isDatabaseAvailable()) {
        scheduleCachedMeetingManualNotesPersistence(id);
    }
}

std::optional<std::string> MeetingRecordingCoordinator::cachedMeetingManualNotes(std::int64_t id) const {
    const auto cached = liveManualNotesCache_.find(id);
    return cached == liveManualNotesCache_.end() ? std::nullopt : std::optional(cached->second);
}

void MeetingRecordingCoordinator::scheduleCachedMeetingManualNotesPersistence(std::int64_t id) {
    const std::optional<std::string> notes = cachedMeetingManualNotes(id);
    if (!notes) {
        return;
    }
    if (shouldPersistCachedMeetingManualNotesImmediately(id, *notes)) {
        flushCachedMeetingManualNotes(id, false);
        return;
    }
    Clock::Duration delay = kNotesInterval;
    if (const auto last = liveManualNotesLastPersistedAt_.find(id); last != liveManualNotesLastPersistedAt_.end()) {
        delay = std::max(Clock::Duration::zero(), kNotesInterval - (dependencies_.clock.monotonicNow() - last->second));
    }
    cancelLiveManualNotesPersistWorkItem(id);
    // The write reads the cache when it runs, so it writes the newest text; a cancelled item's
    // serial no longer matches when its timer had already fired.
    const std::uint64_t serial = ++liveManualNotesPersistSerial_;
    const Clock::TimerId timer = dependencies_.clock.scheduleAfter(delay, [weak = weak_from_this(), &main = dependencies_.main, id, serial] {
        main.post([weak, id, serial] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            const auto item = self->liveManualNotesPersistWorkItems_.find(id);
            if (item != self->liveManualNotesPersistWorkItems_.end() && item->second.serial == serial) {
                self->flushCachedMeetingManualNotes(id, false);
            }
        });
    });
    liveManualNotesPersistWorkItems_[id] = {timer, serial};
}

bool MeetingRecordingCoordinator::shouldPersistCachedMeetingManualNotesImmediately(std::int64_t id, const std::string& notes) const {
    if (!liveManualNotesLastPersistedValue_.contains(id) || trimmedWhitespace(notes).empty()) {
        return true;
    }
    const auto last = liveManualNotesLastPersistedAt_.find(id);
    return last == liveManualNotesLastPersistedAt_.end() || dependencies_.clock.monotonicNow() - last->second >= kNotesInterval;
}

void MeetingRecordingCoordinator::cancelLiveManualNotesPersistWorkItem(std::int64_t id) {
    if (const auto item = liveManualNotesPersistWorkItems_.find(id); item != liveManualNotesPersistWorkItems_.end()) {
        dependencies_.clock.cancelTimer(item->second.timer);
        liveManualNotesPersistWorkItems_.erase(item);
    }
}

void MeetingRecordingCoordinator::flushCachedMeetingManualNotes(std::int64_t id, bool sync) {
    cancelLiveManualNotesPersistWorkItem(id);
    if (const std::optional<std::string> notes = cachedMeetingManualNotes(id)) {
        persistCachedMeetingManualNotes(id, *notes, sync);
    }
}

void MeetingRecordingCoordinator::persistCachedMeetingManualNotes(std::int64_t id, const std::string& notes, bool sync) {
    if (!app_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return;
    }
    const auto last = liveManualNotesLastPersistedValue_.find(id);
    if (last == liveManualNotesLastPersistedValue_.end() || last->second != notes) {
        try {
            app_.dictationStore().updateMeetingManualNotes(id, notes);
            liveManualNotesLastPersistedAt_[id] = dependencies_.clock.monotonicNow();
            liveManualNotesLastPersistedValue_[id] = notes;
        } catch (...) {
            Log::app().publicError("failed_to_persist_manual_notes_for");
            if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(std::current_exception(), DatabaseFailureContext::write)) {
                app_.transitionDatabaseUnavailable(*reason);
            }
        }
    }
    if (sync) {
        app_.syncAppState();
    }
}

bool MeetingRecordingCoordinator::hasPersistedMeetingManualNotes(std::int64_t id, const std::string& notes) {
    if (const auto last = liveManualNotesLastPersistedValue_.find(id); last != liveManualNotesLastPersistedValue_.end() && last->second == notes) {
        return true;
    }
    const std::optional<MeetingRecord> meeting = readLiveMeeting(id);
    return meeting && meeting->manualNotes == notes;
}

std::string MeetingRecordingCoordinator::manualNotesForLiveMeeting(std::int64_t id) {
    if (std::optional<std::string> notes = cachedMeetingManualNotes(id)) {
        return std::move(*notes);
    }
    const std::optional<MeetingRecord> meeting = readLiveMeeting(id);
    return meeting ? meeting->manualNotes : std::string();
}

void MeetingRecordingCoordinator::clearCachedMeetingManualNotes(std::int64_t id) {
    cancelLiveManualNotesPersistWorkItem(id);
    liveManualNotesCache_.erase(id);
    liveManualNotesLastPersistedAt_.erase(id);
    liveManualNotesLastPersistedValue_.erase(id);
}

void MeetingRecordingCoordinator::cancelAllLiveManualNotesPersistWorkItems() {
    for (const auto& [id, item] : liveManualNotesPersistWorkItems_) {
        dependencies_.clock.cancelTimer(item.timer);
    }
    liveManualNotesPersistWorkItems_.clear();
}

void MeetingRecordingCoordinator::clearAllCachedMeetingManualNotes() {
    cancelAllLiveManualNotesPersistWorkItems();
    liveManualNotesCache_.clear();
    liveManualNotesLastPersistedAt_.clear();
    liveManualNotesLastPersistedValue_.clear();
}

// --- The ends of a live meeting ------------------------------------------------------------------

void MeetingRecordingCoordinator::flushLiveMeetingEdits(std::int64_t meetingID) {
    TANDREL_CHECK_SEQUENCE(mainThread_);
    flushCachedMeetingManualNotes(meetingID, false);
    flushCachedMeetingTitle(meetingID);
}

void MeetingRecordingCoordinator::releaseCachedMeetingManualNotes(std::int64_t meetingID) {
    const std::optional<std::string> notes = cachedMeetingManualNotes(meetingID);
    // Notes that did not reach the library stay cached for a later flush or the quit.
    if (!notes || hasPersistedMeetingManualNotes(meetingID, *notes)) {
        clearCachedMeetingManualNotes(meetingID);
    }
}

void MeetingRecordingCoordinator::flushCachedLiveEditsAfterDatabaseRecovery() {
    writeAllCachedLiveEdits();
}

void MeetingRecordingCoordinator::checkpointCachedEditsForApplicationTermination() {
    writeAllCachedLiveEdits();
}

void MeetingRecordingCoordinator::writeAllCachedLiveEdits() {
    // Copies: a title that is written leaves the cache being walked.
    for (const auto& [id, title] : std::map(liveMeetingTitleCache_)) {
        flushCachedMeetingTitle(id);
    }
    for (const auto& [id, notes] : std::map(liveManualNotesCache_)) {
        flushCachedMeetingManualNotes(id, false);
    }
}

// --- Processing stage ----------------------------------------------------------------------------

std::string MeetingRecordingCoordinator::meetingProcessingStageWord(MeetingProcessingStage stage) {
    switch (stage) {
        case MeetingProcessingStage::transcribingAudio: return "Transcribing";
        case MeetingProcessingStage::cleaningAudio: return "Cleaning";
        case MeetingProcessingStage::generatingTitle: return "Titling";
        case MeetingProcessingStage::summarizingNotes: return "Summarizing";
    }
    return "Transcribing";
}

void MeetingRecordingCoordinator::setMeetingProcessingStage(MeetingProcessingStage stage) {
    app_.showMeetingProcessingStage(meetingProcessingStageWord(stage));
}

void MeetingRecordingCoordinator::installProcessingStageCallback(MeetingRecordingSession& session) {
    // The token is this stop's place among the stops counted; a report of an older stop is
    // ignored while a later one is counted, and applies again once the counts agree.
    const int stageToken = backgroundMeetingProcessingCount_ + 1;
    session.setOnProgress([weak = weak_from_this(), &main = dependencies_.main, stageToken](MeetingProcessingStage stage) {
        main.post([weak, stageToken, stage] {
            const auto self = weak.lock();
            if (!self || self->isRecording() || self->isStoppingMeetingRecording_ || self->isStartingMeetingRecording_ ||
                self->backgroundMeetingProcessingCount_ != stageToken) {
                return;
            }
            self->setMeetingProcessingStage(stage);
        });
    });
}

}  // namespace tandrel
