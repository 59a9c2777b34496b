#include "TandrelApp/MeetingRecording/MeetingEditorPersistenceRegistry.hpp"

#include <set>

namespace tandrel {

MeetingEditorMutationGeneration MeetingEditorPersistenceRegistry::registerMutation(std::int64_t meetingID,
                                                                                   MeetingEditorPersistenceField field)
{
    const std::uint64_t sequence = ++nextSequence_;
    mutationSequences_[{meetingID, field}] = sequence;
    return {meetingID, field, sequence};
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
        registerMutation(generation.meetingID, generation.field);
    }
    return true;
}

}  // namespace tandrel
