#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelCore/LibraryRecords/LibraryReadProjection.hpp"

namespace tandrel {

class AppState;
class DictationStore;

// What the views look at now, and so what one snapshot is read for.
struct AppDatabaseSnapshotInput {
    std::int64_t dictationLimit = 0;
    std::optional<std::string> dictationFromDate;
    std::optional<std::string> dictationToDate;
    std::optional<std::int64_t> selectedFolderID;
    std::optional<std::int64_t> selectedMeetingID;
    std::string searchQuery;
    std::vector<std::int64_t> folderOrder;

    static AppDatabaseSnapshotInput capture(const AppState& appState, const AppConfig& config);

    bool operator==(const AppDatabaseSnapshotInput&) const = default;
};

// Everything of the library that the views show, read in one consistent read. A plain value:
// read on the snapshot queue, published on the main thread.
struct AppDatabaseSnapshot {
    static constexpr std::int64_t meetingLimit = 200;
    static constexpr std::int64_t searchLimit = 50;

    std::vector<DictationRecord> dictationRows;
    bool hasMoreDictations = false;
    std::vector<MeetingRecord> meetingRows;
    std::map<std::int64_t, std::vector<std::string>> meetingParticipantLabelsByID;
    std::map<std::int64_t, std::vector<std::string>> searchResultParticipantLabelsByID;
    std::map<std::int64_t, MeetingCalendarContextSnapshot> meetingCalendarContextsByID;
    std::vector<SpeakerPersonSummary> speakerPeople;
    std::int64_t totalMeetingCount = 0;
    std::map<std::int64_t, std::int64_t> meetingCountsByFolder;
    std::optional<MeetingRecord> selectedMeetingRecord;
    std::vector<MeetingFolder> folders;
    DictationStats dictationStats{};
    MeetingStats meetingStats{};
    std::vector<DictationRecord> searchResultDictations;
    std::vector<MeetingRecord> searchResultMeetings;

    // One library read; must not touch the application state (it runs off the main thread).
    static AppDatabaseSnapshot load(DictationStore& store, const AppDatabaseSnapshotInput& input);
    // Builds the snapshot from a projection read for `input`.
    static AppDatabaseSnapshot fromProjection(LibraryReadProjection projection, const AppDatabaseSnapshotInput& input);

    // Writes the snapshot into the state; selection, query and paging stay as they are.
    void publish(AppState& appState) const;
};

}  // namespace tandrel
