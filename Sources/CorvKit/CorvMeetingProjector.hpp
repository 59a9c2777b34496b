#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "Concurrency/Task.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvMeetingMarkdown.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The ids one bootstrap gives: the space, its Meeting type, and property ids by key.
struct CorvMeetingProjectionTarget {
    std::string spaceId;
    std::string meetingTypeId;
    std::map<std::string, std::string> propertyIdsByKey;
    bool operator==(const CorvMeetingProjectionTarget&) const = default;
};

// A meeting as the knowledge base receives it.
struct CorvProjectableMeeting {
    std::string externalId;
    std::string title;
    std::optional<Date> startedAt;
    std::optional<Date> endedAt;
    std::string status;
    std::optional<std::string> source;
    std::optional<std::int64_t> durationSeconds;
    std::optional<std::int64_t> wordCount;
    std::optional<std::string> calendarEventKey;
    std::optional<std::string> notesMarkdown;
    std::vector<CorvMeetingMarkdown::Turn> turns;
    std::optional<std::string> transcriptMarkdown;
    bool operator==(const CorvProjectableMeeting&) const = default;
};

class CorvMeetingProjectorError : public Error {
public:
    static constexpr const char* kDomain = "CorvMeetingProjectorError";
    // The target lacks an id a projection needs.
    CorvMeetingProjectorError();
};

// Writes library meetings into one knowledge-base space, one object of the Meeting type per
// meeting found again by its external id, with its property values and its document. Keeps
// no state; the library stays authoritative and nothing is read back.
class CorvMeetingProjector {
public:
    explicit CorvMeetingProjector(std::shared_ptr<const CorvClient> client) : client_(std::move(client)) {}

    // The space (the persisted one; a new one named `spaceName` only when there is none or the
    // server answers "space.not_found"), the Meeting type and its eight properties. Any other
    // failure of reading the space propagates, so one bad moment never abandons a space.
    Task<CorvMeetingProjectionTarget> bootstrap(std::optional<std::string> persistedSpaceId, std::string spaceName) const;
    // Creates or updates the meeting's object and rewrites its whole document; the object's id.
    Task<std::string> project(CorvProjectableMeeting meeting, CorvMeetingProjectionTarget target) const;

    // Property id to value, for the values the meeting has.
    static CorvJSONValue::Object propertyPatch(const CorvProjectableMeeting& meeting, const CorvMeetingProjectionTarget& target);
    static std::string document(const CorvProjectableMeeting& meeting);

private:
    Task<std::string> ensureSpace(std::optional<std::string> persistedSpaceId, std::string name) const;

    std::shared_ptr<const CorvClient> client_;
};

}  // namespace tandrel
