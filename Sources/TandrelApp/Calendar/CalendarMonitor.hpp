#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "Platform/Calendar/CalendarFolders.hpp"
#include "TandrelApp/Calendar/CalendarContactResolver.hpp"
#include "TandrelApp/Calendar/MeetingLinks.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

namespace platform {
class FolderWatch;
}

struct UpcomingCalendarEventBatch {
    std::vector<UnifiedCalendarEvent> events;
    // The generation of the enrichment pass that produced the events; none without a pass.
    std::optional<std::uint64_t> contactSensitiveDataGeneration;
};

// One calendar offered in the settings.
struct AvailableCalendar {
    std::string id;
    std::string title;
    std::string sourceTitle;
    std::optional<std::string> colorHex;
    std::string typeLabel;

    bool operator==(const AvailableCalendar&) const = default;
};

// The next meeting as the calendar's notices announce it.
struct UpcomingMeetingEvent {
    std::string id;
    std::string title;
    bool hasExplicitTitle = false;
    Date startDate{};
    std::optional<std::string> meetingURL;
};

// Reads the calendar folders for the calendar features: access ("the folders are readable"),
// change observation (inotify), the meetings of the coming days with their meeting links, a
// snapshot cache by occurrence key, the calendar list, and the rule that attendee data taken from
// the address book is handed out only while enrichment is allowed. Main thread only, apart from
// the static meeting-link rules (any thread).
class CalendarMonitor {
public:
    // `now` dates the upcoming-events window.
    CalendarMonitor(std::shared_ptr<platform::CalendarFolders> store, std::shared_ptr<CalendarContactResolver> contactResolver,
                    Executor& mainExecutor, DateClock now);
    ~CalendarMonitor();
    CalendarMonitor(const CalendarMonitor&) = delete;
    CalendarMonitor& operator=(const CalendarMonitor&) = delete;

    // From stopped only: with readable folders starts watching them; else logs
    // "calendar_access_denied" and stays stopped.
    void start();
    // Ends observation and drops all cached and contact-derived data.
    void stop();
    bool isRunning() const { return state_ == State::running; }
    void setContactEnrichmentEnabled(bool enabled);
    bool contactEnrichmentEnabled() const { return enrichParticipantsFromContacts_; }

    // The timed, not cancelled meetings from now to `daysAhead` calendar days ahead, sorted by
    // start, without disabled calendars. Replaces the cache.
    UpcomingCalendarEventBatch upcomingEvents(int daysAhead, const std::set<std::string>& disabledCalendarIDs);
    std::vector<UnifiedCalendarEvent> eventsSafeForPublication(const UpcomingCalendarEventBatch& batch);
    std::optional<UnifiedCalendarEvent> eventSnapshot(const std::string& occurrenceKeyRaw);
    std::vector<std::string> attendeeDisplayNames(const std::string& occurrenceKeyRaw);
    std::vector<AvailableCalendar> availableCalendars();
    const std::map<std::string, UnifiedCalendarEvent>& cachedSnapshots() const { return snapshotsByOccurrenceRaw_; }

    CalendarContactResolver& contactResolver() { return *contactResolver_; }

    // The meeting link of an event: its URL field when that is one, else the first in its
    // location, then in its notes.
    static std::optional<std::string> extractMeetingURL(const platform::CalendarFolderEvent& event);
    // The first accepted meeting link in a text.
    static std::optional<std::string> findMeetingURL(const std::string& text);
    static bool isMeetingURL(const WebAddress& url);
    static bool isMeetingURL(const std::string& url);

    std::function<void()> onCalendarChanged;
    std::function<void(std::optional<CalendarContactsAuthorizationState>)> onContactEnrichmentInvalidated;

private:
    enum class State { stopped, running };
    void redactContactEnrichment(std::optional<CalendarContactsAuthorizationState> authorizationState);
    void replaceCachedSnapshots(const std::vector<UnifiedCalendarEvent>& events, bool merging);

    std::shared_ptr<platform::CalendarFolders> store_;
    std::shared_ptr<CalendarContactResolver> contactResolver_;
    Executor& mainExecutor_;
    DateClock now_;
    std::map<std::string, UnifiedCalendarEvent> snapshotsByOccurrenceRaw_;
    bool enrichParticipantsFromContacts_ = false;
    std::int64_t generation_ = 0;
    State state_ = State::stopped;
    WeakPtrFactory<CalendarMonitor> weakFactory_{*this, mainExecutor_};
    std::unique_ptr<platform::FolderWatch> changeObserver_;
};

}  // namespace tandrel
