#include "TandrelApp/MeetingRecording/MeetingEditorPersistence.hpp"

#include <algorithm>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

MeetingEditorPersistence::MeetingEditorPersistence(DictationStore& store, MeetingEditorPersistenceRegistry& registry, Host host)
    : store_(store), registry_(registry), host_(std::move(host))
{
}

MeetingEditorMutationGeneration MeetingEditorPersistence::meetingEditorMutationGeneration(std::int64_t meetingID,
                                                                                          MeetingEditorPersistenceField field) const
{
    return registry_.currentGeneration(meetingID, field);
}

MeetingEditorMutationGeneration MeetingEditorPersistence::meetingTitleMutationGeneration(std::int64_t meetingID) const
{
    return meetingEditorMutationGeneration(meetingID, MeetingEditorPersistenceField::title);
}

bool MeetingEditorPersistence::flushMeetingEditorPersistence(const MeetingEditorPendingPersistence& edit)
{
    return registry_.flushExact(edit, [this](const auto& pending) { persistMeetingEditorEdit(pending); });
}

bool MeetingEditorPersistence::flushMeetingEditorPersistence(const UUID& ownerID)
{
    return registry_.flush(ownerID, {MeetingEditorPersistenceField::formattedNotes, MeetingEditorPersistenceField::rawTranscript},
                           [this](const auto& pending) { persistMeetingEditorEdit(pending); });
}

bool MeetingEditorPersistence::flushMeetingEditorPersistence(std::int64_t meetingID,
                                                             const std::set<MeetingEditorPersistenceField>& fields)
{
    return registry_.flush(meetingID, fields, [this](const auto& pending) { persistMeetingEditorEdit(pending); });
}

bool MeetingEditorPersistence::flushAllMeetingEditorPersistenceForApplicationTermination()
{
    return registry_.flushAll([this](const auto& pending) { persistMeetingEditorEdit(pending); });
}

void MeetingEditorPersistence::persistMeetingEditorEdit(const MeetingEditorPendingPersistence& edit)
{
    requireLibrary();
    try {
        switch (edit.field) {
            case MeetingEditorPersistenceField::title: store_.updateMeetingTitle(edit.meetingID, edit.value); break;
            case MeetingEditorPersistenceField::formattedNotes: store_.updateMeetingNotes(edit.meetingID, edit.value); break;
            case MeetingEditorPersistenceField::rawTranscript: store_.updateMeetingTranscript(edit.meetingID, edit.value); break;
        }
    } catch (...) {
        throwClassified(std::current_exception());
    }
    if (edit.field == MeetingEditorPersistenceField::title && host_.forgetLiveMeetingTitle) {
        host_.forgetLiveMeetingTitle(edit.meetingID);
    }
}

bool MeetingEditorPersistence::persistDirectMeetingFields(std::int64_t id, const std::set<MeetingEditorPersistenceField>& fields,
                                                          const std::optional<std::vector<MeetingEditorMutationGeneration>>& ifCurrent,
                                                          const std::function<void()>& persistence)
{
    if (ifCurrent) {
        std::set<MeetingEditorPersistenceField> named;
        for (const MeetingEditorMutationGeneration& generation : *ifCurrent) {
            named.insert(generation.field);
        }
        const bool sameMeeting = std::ranges::all_of(*ifCurrent, [id](const auto& generation) { return generation.meetingID == id; });
        if (named != fields || !sameMeeting || !registry_.areCurrent(*ifCurrent)) {
            return false;
        }
    }
    requireLibrary();
    try {
        persistence();
    } catch (...) {
        throwClassified(std::current_exception());
    }
    if (ifCurrent) {
        return registry_.supersedeAll(*ifCurrent);
    }
    registry_.supersede(id, fields);
    return true;
}

bool MeetingEditorPersistence::persistDirectMeetingTitle(std::int64_t id, const std::string& title,
                                                         const std::optional<std::vector<MeetingEditorMutationGeneration>>& ifCurrent)
{
    return persistDirectMeetingFields(id, {MeetingEditorPersistenceField::title}, ifCurrent,
                                      [this, id, &title] { store_.updateMeetingTitle(id, title); });
}

void MeetingEditorPersistence::requireLibrary() const
{
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        throw DatabaseUnavailableError(DatabaseUnavailableReasonCode::writeFailed);
    }
}

void MeetingEditorPersistence::throwClassified(std::exception_ptr error)
{
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, DatabaseFailureContext::write)) {
        host_.transitionDatabaseUnavailable(*reason);
        throw DatabaseUnavailableError(*reason);
    }
    std::rethrow_exception(error);
}

}  // namespace tandrel
