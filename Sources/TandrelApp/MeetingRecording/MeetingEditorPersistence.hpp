#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/AppShell/DatabaseActionBoundary.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableReasonCode.hpp"
#include "TandrelApp/MeetingRecording/MeetingEditorPersistenceRegistry.hpp"

namespace tandrel {

class DictationStore;

// The application's side of the editor's pending edits: the one writer of every registry flush,
// the generations a slow action captures, and the direct writes of the other writers (a live
// rename, an automatic rename), which refuse when an editor edit came after their generations
// and, once written, supersede the pending editor edits of what they wrote. Main thread only.
class MeetingEditorPersistence {
public:
    struct Host {
        // Logs and refuses when the library cannot take the write now.
        std::function<bool(DatabaseActionBoundary)> requireDatabaseAvailable;
        std::function<void(DatabaseUnavailableReasonCode)> transitionDatabaseUnavailable;
        // Drops the recording coordinator's cached live title once the editor's title is stored;
        // may be empty.
        std::function<void(std::int64_t)> forgetLiveMeetingTitle;
    };

    MeetingEditorPersistence(DictationStore& store, MeetingEditorPersistenceRegistry& registry, Host host);

    MeetingEditorPersistenceRegistry& registry() { return registry_; }

    MeetingEditorMutationGeneration meetingEditorMutationGeneration(std::int64_t meetingID, MeetingEditorPersistenceField field) const;
    MeetingEditorMutationGeneration meetingTitleMutationGeneration(std::int64_t meetingID) const;

    // The flushes throw DatabaseUnavailableError while the library is unavailable (or when the
    // write shows it is), else what the write throws; each answers whether something was written.
    bool flushMeetingEditorPersistence(const MeetingEditorPendingPersistence& edit);
    // The notes and transcript edits of one editor.
    bool flushMeetingEditorPersistence(const UUID& ownerID);
    bool flushMeetingEditorPersistence(std::int64_t meetingID, const std::set<MeetingEditorPersistenceField>& fields);
    bool flushAllMeetingEditorPersistenceForApplicationTermination();

    // Runs `persistence` for the fields of meeting `id`. With generations, only while they name
    // exactly those fields of that meeting and are all current; without, always. False: refused
    // or stale, nothing superseded. Throws as the flushes do.
    bool persistDirectMeetingFields(std::int64_t id, const std::set<MeetingEditorPersistenceField>& fields,
                                    const std::optional<std::vector<MeetingEditorMutationGeneration>>& ifCurrent,
                                    const std::function<void()>& persistence);
    // The title alone; the recording coordinator's live title cache is its callers' business.
    bool persistDirectMeetingTitle(std::int64_t id, const std::string& title,
                                   const std::optional<std::vector<MeetingEditorMutationGeneration>>& ifCurrent);

private:
    void persistMeetingEditorEdit(const MeetingEditorPendingPersistence& edit);
    void requireLibrary() const;
    // Moves the library to unavailable when the error says so and throws the error the caller sees.
    [[noreturn]] void throwClassified(std::exception_ptr error);

    DictationStore& store_;
    MeetingEditorPersistenceRegistry& registry_;
    Host host_;
};

}  // namespace tandrel
