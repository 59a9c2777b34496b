#pragma once

// Internal to the library store: the raw forms of stop-job rows.
#include <cstdint>
#include <optional>
#include <string>

#include "TandrelCore/Database/DictationStoreMediaLifecycleStorage.hpp"

namespace tandrel {

// One meeting_stop_jobs row as read, before its content is checked.
struct DictationStore::MediaLifecycleStorage::StopJobRow {
    std::string jobID;
    std::string sessionID;
    std::int64_t meetingID = 0;
    std::string state;
    std::string savePolicy;
    std::optional<std::string> saveDecision;
    std::int64_t meetingStartMilliseconds = 0;
    std::int64_t endedAtMilliseconds = 0;
    std::optional<std::int64_t> lastMicStart;
    std::optional<std::int64_t> lastMicCount;
    std::optional<std::int64_t> lastSystemStart;
    std::optional<std::int64_t> lastSystemCount;
    std::optional<std::string> claimOwner;
    std::optional<std::int64_t> claimExpiresAtMilliseconds;
    std::int64_t attemptCount = 0;
    std::int64_t createdAtMilliseconds = 0;
    std::int64_t updatedAtMilliseconds = 0;
    std::string transcriptionBackend;
    std::string transcriptionModel;
    std::string transcriptionLanguage;
    std::optional<std::string> recoverySaveDecision;
};

// A creation that passed validation, in the forms its insert binds.
struct DictationStore::MediaLifecycleStorage::ValidatedCreation {
    std::string jobID;
    std::string sessionID;
    std::int64_t meetingStartMilliseconds = 0;
    std::int64_t endedAtMilliseconds = 0;
    // The current time in storage milliseconds at validation (0 when it has none).
    std::int64_t nowMilliseconds = 0;
};

}  // namespace tandrel
