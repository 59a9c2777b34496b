#include "TandrelApp/MeetingRecording/MeetingEditorPersistenceRegistry.hpp"

namespace tandrel {

MeetingEditorMutationGeneration MeetingEditorPersistenceRegistry::registerMutation(std::int64_t meetingID,
                                                                                   MeetingEditorPersistenceField field)
{
    const std::uint64_t sequence = ++nextSequence_;
    mutationSequences_[{meetingID, field}] = sequence;
    return {meetingID, field, sequence};
}

MeetingEditorPendingPersistence MeetingEditorPersistenceRegistry::registerEdit(const UUID& ownerID, std::int64_t meetingID,
                                                                               MeetingEditorPersistenceField field,
                                                                               std::string value)
{
    const MeetingEditorMutationGeneration generation = registerMutation(meetingID, field);
    MeetingEditorPendingPersistence edit{ownerID, meetingID, field, std::move(value), generation.sequence};
    pending_[{meetingID, field}] = edit;
    return edit;
}

std::optional<MeetingEditorPendingPersistence> MeetingEditorPersistenceRegistry::pendingEdit(std::int64_t meetingID,
                                                                                             MeetingEditorPersistenceField field) const
{
    const auto found = pending_.find({meetingID, field});
    return found == pending_.end() ? std::nullopt : std::optional(found->second);
}

MeetingEditorMutationGeneration MeetingEditorPersistenceRegistry::currentGeneration(std::int64_t meetingID,
                                                                                    MeetingEditorPersistenceField field) const
{
    const auto found = mutationSequences_.find({meetingID, field});
    return {meetingID, field, found == mutationSequences_.end() ? 0 : found->second};
}

bool MeetingEditorPersistenceRegistry::areCurrent(const std::vector<MeetingEditorMutationGeneration>& generations) const
{
    std::set<Key> seen;
    for (const auto& generation : generations) {
        if (!seen.insert({generation.meetingID, generation.field}).second) {
            return false;
        }
        if (currentGeneration(generation.meetingID, generation.field).sequence != generation.sequence) {
            return false;
        }
    }
    return true;
}

bool MeetingEditorPersistenceRegistry::supersedeAll(const std::vector<MeetingEditorMutationGeneration>& generations)
{
    if (!areCurrent(generations)) {
        return false;
    }
    for (const auto& generation : generations) {
        supersedeKey({generation.meetingID, generation.field});
    }
    return true;
}

void MeetingEditorPersistenceRegistry::supersede(std::int64_t meetingID, const std::set<MeetingEditorPersistenceField>& fields)
{
    for (const MeetingEditorPersistenceField field : fields) {
        supersedeKey({meetingID, field});
    }
}

void MeetingEditorPersistenceRegistry::supersedeKey(const Key& key)
{
    registerMutation(key.first, key.second);
    pending_.erase(key);
}

bool MeetingEditorPersistenceRegistry::flushExact(const MeetingEditorPendingPersistence& edit, const Writer& writer)
{
    return flushSelected([&edit](const MeetingEditorPendingPersistence& candidate) { return candidate == edit; }, writer);
}

bool MeetingEditorPersistenceRegistry::flush(const UUID& ownerID, const std::set<MeetingEditorPersistenceField>& fields,
                                             const Writer& writer)
{
    return flushSelected(
        [&](const MeetingEditorPendingPersistence& edit) { return edit.ownerID == ownerID && fields.contains(edit.field); },
        writer);
}

bool MeetingEditorPersistenceRegistry::flush(std::int64_t meetingID, const std::set<MeetingEditorPersistenceField>& fields,
                                             const Writer& writer)
{
    return flushSelected(
        [&](const MeetingEditorPendingPersistence& edit) { return edit.meetingID == meetingID && fields.contains(edit.field); },
        writer);
}

bool MeetingEditorPersistenceRegistry::flushAll(const Writer& writer)
{
    return flushSelected([](const MeetingEditorPendingPersistence&) { return true; }, writer);
}

bool MeetingEditorPersistenceRegistry::flushSelected(const std::function<bool(const MeetingEditorPendingPersistence&)>& selected,
                                                     const Writer& writer)
{
    std::vector<MeetingEditorPendingPersistence> edits;
    for (const auto& [key, edit] : pending_) {
        if (selected(edit)) {
            edits.push_back(edit);
        }
    }
    bool wrote = false;
    for (const MeetingEditorPendingPersistence& edit : edits) {
        writer(edit);
        wrote = true;
        // A newer edit registered while this one was written stays pending.
        const Key key{edit.meetingID, edit.field};
        if (const auto found = pending_.find(key); found != pending_.end() && found->second.sequence == edit.sequence) {
            pending_.erase(found);
        }
    }
    return wrote;
}

}  // namespace tandrel
