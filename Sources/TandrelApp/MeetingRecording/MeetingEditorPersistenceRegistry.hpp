#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

enum class MeetingEditorPersistenceField { title, formattedNotes, rawTranscript };

// The identity of a meeting field's newest editor mutation, captured when a slow action starts.
struct MeetingEditorMutationGeneration {
    std::int64_t meetingID = 0;
    MeetingEditorPersistenceField field = MeetingEditorPersistenceField::title;
    std::uint64_t sequence = 0;
    bool operator==(const MeetingEditorMutationGeneration&) const = default;
};

// One edit the editor made and nothing has written yet; `ownerID` names the editor instance.
struct MeetingEditorPendingPersistence {
    UUID ownerID;
    std::int64_t meetingID = 0;
    MeetingEditorPersistenceField field = MeetingEditorPersistenceField::title;
    std::string value;
    std::uint64_t sequence = 0;
    bool operator==(const MeetingEditorPendingPersistence&) const = default;
};

// The editor's pending edits (at most one per meeting and field) and the newest mutation of each
// meeting field, so that a slow action on a saved meeting can tell whether the user changed the
// field since it started; a field never mutated counts as 0. Main thread only.
class MeetingEditorPersistenceRegistry {
public:
    // Stores one edit; throws what the library write throws.
    using Writer = std::function<void(const MeetingEditorPendingPersistence&)>;

    // An editor edit of the field: it supersedes every generation captured before it.
    MeetingEditorMutationGeneration registerMutation(std::int64_t meetingID, MeetingEditorPersistenceField field);
    // An editor edit with its text, pending until a flush writes it; it replaces an older pending
    // edit of the same field.
    MeetingEditorPendingPersistence registerEdit(const UUID& ownerID, std::int64_t meetingID, MeetingEditorPersistenceField field,
                                                 std::string value);
    std::optional<MeetingEditorPendingPersistence> pendingEdit(std::int64_t meetingID, MeetingEditorPersistenceField field) const;
    MeetingEditorMutationGeneration currentGeneration(std::int64_t meetingID, MeetingEditorPersistenceField field) const;
    // True when the generations name distinct keys and each is its key's newest.
    bool areCurrent(const std::vector<MeetingEditorMutationGeneration>& generations) const;
    // When they are current, supersedes each generation's field (see supersede) and answers true;
    // otherwise changes nothing and answers false.
    bool supersedeAll(const std::vector<MeetingEditorMutationGeneration>& generations);
    // A direct write of the fields: records a new mutation that newer captures must see and drops
    // their pending edits, which are older than what was written.
    void supersede(std::int64_t meetingID, const std::set<MeetingEditorPersistenceField>& fields);

    // The flushes call `writer` for each selected pending edit and remove an edit after its write
    // when it is still the registered one; the first failure is thrown and keeps the edits that
    // were not written. Each answers whether something was written.
    // Exactly `edit`, when it is still the registered one.
    bool flushExact(const MeetingEditorPendingPersistence& edit, const Writer& writer);
    bool flush(const UUID& ownerID, const std::set<MeetingEditorPersistenceField>& fields, const Writer& writer);
    bool flush(std::int64_t meetingID, const std::set<MeetingEditorPersistenceField>& fields, const Writer& writer);
    // Every pending edit, for the quit.
    bool flushAll(const Writer& writer);

private:
    using Key = std::pair<std::int64_t, MeetingEditorPersistenceField>;
    bool flushSelected(const std::function<bool(const MeetingEditorPendingPersistence&)>& selected, const Writer& writer);
    void supersedeKey(const Key& key);

    std::map<Key, std::uint64_t> mutationSequences_;
    std::map<Key, MeetingEditorPendingPersistence> pending_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace tandrel
