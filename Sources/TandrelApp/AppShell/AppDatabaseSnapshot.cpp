#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"

#include <algorithm>
#include <set>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/MeetingParticipantLabels.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::string trimmed(const std::string& text)
{
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

// Folders in the saved order; folders the order does not know keep the library's order after it.
std::vector<MeetingFolder> orderedFolders(std::vector<MeetingFolder> folders, const std::vector<std::int64_t>& savedOrder)
{
    std::vector<std::int64_t> order = savedOrder;
    if (order.empty()) {
        for (const MeetingFolder& folder : folders) {
            order.push_back(folder.id);
        }
    }
    const auto position = [&order](std::int64_t id) {
        const auto found = std::find(order.begin(), order.end(), id);
        return static_cast<std::size_t>(found - order.begin());
    };
    std::stable_sort(folders.begin(), folders.end(),
                     [&](const MeetingFolder& left, const MeetingFolder& right) { return position(left.id) < position(right.id); });
    return folders;
}

std::map<std::int64_t, std::vector<std::string>> restrictedTo(const std::map<std::int64_t, std::vector<std::string>>& labels,
                                                              const std::set<std::int64_t>& ids)
{
    std::map<std::int64_t, std::vector<std::string>> kept;
    for (const auto& [id, names] : labels) {
        if (ids.contains(id)) {
            kept.emplace(id, names);
        }
    }
    return kept;
}

}  // namespace

AppDatabaseSnapshotInput AppDatabaseSnapshotInput::capture(const AppState& appState, const AppConfig& config)
{
    AppDatabaseSnapshotInput input;
    input.dictationLimit = std::max(appState.dictationPageSize(),
                                    appState.dictationProjectionLimit().value_or(appState.dictationPageSize()));
    input.dictationFromDate = appState.dictationFromDate();
    input.dictationToDate = appState.dictationToDate();
    input.selectedFolderID = appState.selectedFolderID();
    input.selectedMeetingID = appState.selectedMeetingID();
    input.searchQuery = trimmed(appState.searchQuery());
    input.folderOrder = config.folderOrder;
    return input;
}

AppDatabaseSnapshot AppDatabaseSnapshot::load(DictationStore& store, const AppDatabaseSnapshotInput& input)
{
    const LibraryReadProjectionRequest request{
        .dictationLimit = input.dictationLimit,
        .dictationFromDate = input.dictationFromDate,
        .dictationToDate = input.dictationToDate,
        .meetingLimit = meetingLimit,
        .selectedFolderID = input.selectedFolderID,
        .selectedMeetingID = input.selectedMeetingID,
        .searchQuery = input.searchQuery,
        .searchLimit = searchLimit,
    };
    return fromProjection(store.loadLibraryReadProjection(request), input);
}

AppDatabaseSnapshot AppDatabaseSnapshot::fromProjection(LibraryReadProjection projection, const AppDatabaseSnapshotInput& input)
{
    const auto labels = MeetingParticipantLabels::byMeetingID(projection.speakerSummariesByMeetingID);
    std::set<std::int64_t> visible;
    for (const MeetingRecord& meeting : projection.meetings) {
        visible.insert(meeting.id);
    }
    if (projection.selectedMeeting) {
        visible.insert(projection.selectedMeeting->id);
    }
    for (const SpeakerPersonSummary& person : projection.speakerPeople) {
        for (const SpeakerPersonMeetingSummary& meeting : person.meetings) {
            visible.insert(meeting.id);
        }
    }
    std::set<std::int64_t> found;
    for (const MeetingRecord& meeting : projection.searchMeetings) {
        found.insert(meeting.id);
    }

    AppDatabaseSnapshot snapshot;
    snapshot.hasMoreDictations = static_cast<std::int64_t>(projection.dictations.size()) >= input.dictationLimit;
    snapshot.dictationRows = std::move(projection.dictations);
    snapshot.meetingRows = std::move(projection.meetings);
    snapshot.meetingParticipantLabelsByID = restrictedTo(labels, visible);
    snapshot.searchResultParticipantLabelsByID = restrictedTo(labels, found);
    snapshot.meetingCalendarContextsByID = std::move(projection.calendarContextsByMeetingID);
    snapshot.speakerPeople = std::move(projection.speakerPeople);
    snapshot.totalMeetingCount = projection.totalMeetingCount;
    snapshot.meetingCountsByFolder = std::move(projection.meetingCountsByFolder);
    snapshot.selectedMeetingRecord = std::move(projection.selectedMeeting);
    snapshot.folders = orderedFolders(std::move(projection.folders), input.folderOrder);
    snapshot.dictationStats = projection.dictationStats;
    snapshot.meetingStats = projection.meetingStats;
    snapshot.searchResultDictations = std::move(projection.searchDictations);
    snapshot.searchResultMeetings = std::move(projection.searchMeetings);
    return snapshot;
}

void AppDatabaseSnapshot::publish(AppState& appState) const
{
    appState.setDictationRows(dictationRows);
    appState.setHasMoreDictations(hasMoreDictations);
    appState.setMeetingRows(meetingRows);
    appState.setMeetingParticipantLabelsByID(meetingParticipantLabelsByID);
    appState.setSearchResultParticipantLabelsByID(searchResultParticipantLabelsByID);
    appState.setMeetingCalendarContextsByID(meetingCalendarContextsByID);
    appState.setSpeakerPeople(speakerPeople);

    const auto& selected = appState.selectedSpeakerProfileID();
    const bool stillListed = selected && std::any_of(speakerPeople.begin(), speakerPeople.end(),
                                                     [&](const SpeakerPersonSummary& person) { return person.id == *selected; });
    if (!stillListed) {
        appState.setSelectedSpeakerProfileID(speakerPeople.empty() ? std::nullopt
                                                                   : std::optional<std::string>(speakerPeople.front().id));
    }
    std::int64_t named = 0;
    std::int64_t others = 0;
    std::int64_t owners = 0;
    for (const SpeakerPersonSummary& person : speakerPeople) {
        if (person.isOwner) {
            ++owners;
        } else {
            ++others;
            named += person.hasName ? 1 : 0;
        }
    }
    Log::app().publicNotice("people_projection", {LogPublicField::count("named", named),
                                                  LogPublicField::count("unnamed", others - named),
                                                  LogPublicField::count("owner", owners)});

    appState.setTotalMeetingCount(totalMeetingCount);
    appState.setMeetingCountsByFolder(meetingCountsByFolder);
    appState.setSelectedMeetingRecord(selectedMeetingRecord);
    appState.setFolders(folders);
    appState.setDictationStats(dictationStats);
    appState.setMeetingStats(meetingStats);
    appState.setSearchResultDictations(searchResultDictations);
    appState.setSearchResultMeetings(searchResultMeetings);
}

}  // namespace tandrel
