#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tandrel {

enum class MeetingEditorPersistenceField { title, formattedNotes, rawTranscript };

// The identity of a meeting field's newest editor mutation, captured when a slow action starts.
struct MeetingEditorMutationGeneration {
    std::int64_t meetingID = 0;
    MeetingEditorPersistenceField field = MeetingEditorPersistenceField::title;
    std::uint64_t sequence = 0;
    bool operator==(const MeetingEditorMutationGeneration&) const = default;
};

// The newest mutation of each meeting field, so that a slow action on a saved meeting can tell
// whether the user changed the field since it started; a field never mutated counts as 0.
// Main thread only.
class MeetingEditorPersistenceRegistry {
public:
    // An editor edit of the field: it supersedes every generation captured before it.
    MeetingEditorMutationGeneration registerMutation(std::int64_t meetingID, MeetingEditorPersistenceField field);
    MeetingEditorMutationGeneration currentGeneration(std::int64_t meetingID, MeetingEditorPersistenceField field) const;
    // True when the generations name distinct keys and each is its key's newest.
    bool areCurrent(const std::vector<MeetingEditorMutationGeneration>& generations) const;
    // When they are current, records a new mutation for each key (a direct write that newer
    // captures must see) and answers true; otherwise changes nothing and answers false.
    bool supersedeAll(const std::vector<MeetingEditorMutationGeneration>& generations);

private:
    using Key = std::pair<std::int64_t, MeetingEditorPersistenceField>;
    std::map<Key, std::uint64_t> mutationSequences_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace tandrel
