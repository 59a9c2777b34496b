#include <algorithm>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarContextLimits.hpp"
#include "TandrelCore/LibraryRecords/MeetingCalendarPersistenceError.hpp"

namespace tandrel {

namespace {

// The distinct ids, ascending.
std::vector<std::int64_t> sortedDistinct(std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

void appendIDs(std::vector<std::int64_t>& ids, const std::vector<MeetingRecord>& meetings) {
    for (const MeetingRecord& meeting : meetings) {
        ids.push_back(meeting.id);
    }
}

}  // namespace

LibraryReadProjection DictationStore::loadLibraryReadProjection(const LibraryReadProjectionRequest& request) {
    return withDatabase([&](sqlite3* db) {
        return withDeferredTransaction(db, [&] {
            LibraryReadProjection projection;
            projection.dictations =
                recentDictations(request.dictationLimit, 0, request.dictationFromDate, request.dictationToDate, db);
            projection.meetings = recentMeetings(request.meetingLimit, request.selectedFolderID, 0, db);
            const MeetingCounts counts = meetingCounts(db);
            projection.totalMeetingCount = counts.total;
            projection.meetingCountsByFolder = counts.byFolder;
            if (request.selectedMeetingID) {
                const auto listed = std::find_if(projection.meetings.begin(), projection.meetings.end(),
                                                 [&](const MeetingRecord& each) { return each.id == *request.selectedMeetingID; });
                projection.selectedMeeting =
                    listed != projection.meetings.end() ? std::optional<MeetingRecord>(*listed)
                                                        : meeting(*request.selectedMeetingID, db);
            }
            projection.folders = listFolders(db);
            projection.dictationStats = dictationStats(db);
            projection.meetingStats = meetingStats(db);
            if (!request.searchQuery.empty()) {
                projection.searchDictations = searchDictations(request.searchQuery, request.searchLimit, db);
                projection.searchMeetings = searchMeetings(request.searchQuery, request.searchLimit, db);
            }
            projection.speakerPeople = speakerPeople(db);

            std::vector<std::int64_t> shownIDs;
            appendIDs(shownIDs, projection.meetings);
            appendIDs(shownIDs, projection.searchMeetings);
            if (projection.selectedMeeting) {
                shownIDs.push_back(projection.selectedMeeting->id);
            }
            std::vector<std::int64_t> speakerIDs = shownIDs;
            for (const SpeakerPersonSummary& person : projection.speakerPeople) {
                for (const SpeakerPersonMeetingSummary& personMeeting : person.meetings) {
                    speakerIDs.push_back(personMeeting.id);
                }
            }
            projection.speakerSummariesByMeetingID = meetingSpeakerDisplaySummaries(sortedDistinct(speakerIDs), db);

            const std::vector<std::int64_t> calendarIDs = sortedDistinct(std::move(shownIDs));
            if (calendarIDs.size() > MeetingCalendarContextLimits::maximumBulkMeetingIDs) {
                throw MeetingCalendarPersistenceError(MeetingCalendarPersistenceError::Case::tooManyMeetingIDs);
            }
            if (!calendarIDs.empty()) {
                projection.calendarContextsByMeetingID = loadMeetingCalendarContexts(calendarIDs, db);
            }
            return projection;
        });
    });
}

MeetingSearchProjection DictationStore::loadMeetingSearchProjection(std::string_view query, std::int64_t limit) {
    return withDatabase([&](sqlite3* db) {
        return withDeferredTransaction(db, [&] {
            MeetingSearchProjection projection;
            projection.meetings = searchMeetings(query, limit, db);
            std::vector<std::int64_t> ids;
            appendIDs(ids, projection.meetings);
            projection.speakerSummariesByMeetingID = meetingSpeakerDisplaySummaries(ids, db);
            return projection;
        });
    });
}

}  // namespace tandrel
