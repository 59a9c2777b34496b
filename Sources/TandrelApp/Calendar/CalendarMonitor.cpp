#include "TandrelApp/Calendar/CalendarMonitor.hpp"

#include <algorithm>
#include <ctime>

#include "Platform/Files/FolderWatch.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/Calendar/CalendarContactRedaction.hpp"
#include "TandrelApp/Calendar/CalendarOccurrenceKey.hpp"
#include "TandrelApp/Calendar/EventKitCalendarMapper.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr long maximumContactLookups = 128;
constexpr long maximumRetainedThumbnailBytes = 4'194'304;

// `days` calendar days after `from` in the local calendar (a day across a clock change is not
// 24 hours).
std::optional<double> addingLocalDays(double from, int days)
{
    auto seconds = static_cast<std::time_t>(from);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::nullopt;
    }
    local.tm_mday += days;
    local.tm_isdst = -1;
    const std::time_t end = std::mktime(&local);
    if (end == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<double>(end) + (from - static_cast<double>(seconds));
}

}  // namespace

CalendarMonitor::CalendarMonitor(std::shared_ptr<platform::CalendarFolders> store,
                                 std::shared_ptr<CalendarContactResolver> contactResolver, Executor& mainExecutor, DateClock now)
    : store_(std::move(store)),
      contactResolver_(std::move(contactResolver)),
      mainExecutor_(mainExecutor),
      now_(std::move(now))
{
    const WeakPtr<CalendarMonitor> weak = weakFactory_.weakPtr();
    contactResolver_->setSensitiveDataInvalidationHandler([weak](std::optional<CalendarContactsAuthorizationState> state) {
        if (CalendarMonitor* const self = weak.get()) {
            self->redactContactEnrichment(state);
        }
    });
}

CalendarMonitor::~CalendarMonitor()
{
    changeObserver_.reset();
    weakFactory_.invalidateWeakPtrs();
    contactResolver_->setSensitiveDataInvalidationHandler(nullptr);
}

void CalendarMonitor::start()
{
    if (state_ != State::stopped) {
        return;
    }
    const std::int64_t token = ++generation_;
    if (!store_->isReadable()) {
        // Normal on a desktop with no calendar folder: not an error.
        Log::calendar().publicNotice("calendar_access_denied");
        return;
    }
    const WeakPtr<CalendarMonitor> weak = weakFactory_.weakPtr();
    Executor& main = mainExecutor_;
    try {
        changeObserver_ = std::make_unique<platform::FolderWatch>(store_->roots(), [weak, token, &main] {
            main.post([weak, token] {
                CalendarMonitor* const self = weak.get();
                if (self && self->state_ == State::running && self->generation_ == token && self->onCalendarChanged) {
                    self->onCalendarChanged();
                }
            });
        });
    } catch (const platform::SystemError&) {
        // Without observation the service's periodic check still refreshes.
        Log::calendar().publicError("calendar_change_observation_unavailable");
    }
    state_ = State::running;
}

void CalendarMonitor::stop()
{
    ++generation_;
    state_ = State::stopped;
    changeObserver_.reset();
    contactResolver_->invalidateSensitiveData(true);
    snapshotsByOccurrenceRaw_.clear();
}

void CalendarMonitor::setContactEnrichmentEnabled(bool enabled)
{
    const bool wasEnabled = enrichParticipantsFromContacts_;
    enrichParticipantsFromContacts_ = enabled;
    if (!enabled) {
        contactResolver_->invalidateSensitiveData(wasEnabled);
    }
}

void CalendarMonitor::redactContactEnrichment(std::optional<CalendarContactsAuthorizationState> authorizationState)
{
    for (auto& [key, event] : snapshotsByOccurrenceRaw_) {
        event = CalendarContactRedaction::event(std::move(event));
    }
    if (onContactEnrichmentInvalidated) {
        onContactEnrichmentInvalidated(authorizationState);
    }
}

UpcomingCalendarEventBatch CalendarMonitor::upcomingEvents(int daysAhead, const std::set<std::string>& disabledCalendarIDs)
{
    std::optional<CalendarContactEnrichmentSession> session;
    if (enrichParticipantsFromContacts_) {
        session.emplace(*contactResolver_, maximumContactLookups, maximumRetainedThumbnailBytes);
    }
    const double now = secondsSince1970(now_());
    UpcomingCalendarEventBatch batch;
    if (const std::optional<double> end = addingLocalDays(now, daysAhead)) {
        std::vector<UnifiedCalendarEvent> events;
        for (const platform::CalendarFolderEvent& event : store_->events(now, *end)) {
            if (event.isAllDay || event.status == "CANCELLED") {
                continue;
            }
            if (std::optional<UnifiedCalendarEvent> value =
                    EventKitCalendarMapper::snapshot(event, extractMeetingURL(event), session ? &*session : nullptr)) {
                events.push_back(std::move(*value));
            }
        }
        events = UnifiedCalendarEvent::filter(events, disabledCalendarIDs);
        std::stable_sort(events.begin(), events.end(),
                         [](const UnifiedCalendarEvent& left, const UnifiedCalendarEvent& right) { return left.startDate < right.startDate; });
        batch.events = session ? session->redactIfInvalidated(std::move(events)) : std::move(events);
    }
    if (session) {
        batch.contactSensitiveDataGeneration = session->sensitiveDataGeneration();
    }
    std::vector<UnifiedCalendarEvent> published = eventsSafeForPublication(batch);
    replaceCachedSnapshots(published, false);
    return {std::move(published), batch.contactSensitiveDataGeneration};
}

std::vector<UnifiedCalendarEvent> CalendarMonitor::eventsSafeForPublication(const UpcomingCalendarEventBatch& batch)
{
    if (!batch.contactSensitiveDataGeneration) {
        return batch.events;
    }
    const CalendarContactsAuthorizationState state = contactResolver_->currentAuthorizationState();
    if (enrichParticipantsFromContacts_ && isGranted(state) &&
        contactResolver_->currentSensitiveDataGeneration() == *batch.contactSensitiveDataGeneration) {
        return batch.events;
    }
    return CalendarContactRedaction::events(batch.events);
}

void CalendarMonitor::replaceCachedSnapshots(const std::vector<UnifiedCalendarEvent>& events, bool merging)
{
    if (!merging) {
        snapshotsByOccurrenceRaw_.clear();
    }
    for (const UnifiedCalendarEvent& event : events) {
        snapshotsByOccurrenceRaw_.insert_or_assign(event.id(), event);
    }
}

std::optional<UnifiedCalendarEvent> CalendarMonitor::eventSnapshot(const std::string& occurrenceKeyRaw)
{
    if (const auto cached = snapshotsByOccurrenceRaw_.find(occurrenceKeyRaw); cached != snapshotsByOccurrenceRaw_.end()) {
        return cached->second;
    }
    const std::optional<std::pair<std::string, Date>> parsed = CalendarOccurrenceKey::parse(occurrenceKeyRaw);
    if (!parsed) {
        return std::nullopt;
    }
    const double start = secondsSince1970(parsed->second);
    for (const platform::CalendarFolderEvent& event : store_->events(start - 1, start + 1)) {
        if (!event.start || event.status == "CANCELLED" ||
            (event.uid != parsed->first && event.itemIdentifier != parsed->first) ||
            static_cast<std::int64_t>(*event.start) != static_cast<std::int64_t>(start)) {
            continue;
        }
        std::optional<UnifiedCalendarEvent> value = EventKitCalendarMapper::snapshot(event, extractMeetingURL(event), nullptr);
        if (value) {
            replaceCachedSnapshots({*value}, true);
        }
        return value;
    }
    return std::nullopt;
}

std::vector<std::string> CalendarMonitor::attendeeDisplayNames(const std::string& occurrenceKeyRaw)
{
    const std::optional<UnifiedCalendarEvent> event = eventSnapshot(occurrenceKeyRaw);
    return event && event->nativeMetadata ? event->nativeMetadata->humanSpeakerCandidateNames() : std::vector<std::string>{};
}

std::vector<AvailableCalendar> CalendarMonitor::availableCalendars()
{
    std::vector<AvailableCalendar> calendars;
    for (const platform::CalendarFolderCalendar& calendar : store_->calendars()) {
        calendars.push_back({calendar.identifier, calendar.title, calendar.sourceTitle,
                             EventKitCalendarMapper::hexString(calendar.color), "Local"});
    }
    std::stable_sort(calendars.begin(), calendars.end(), [](const AvailableCalendar& left, const AvailableCalendar& right) {
        return left.sourceTitle != right.sourceTitle ? left.sourceTitle < right.sourceTitle : left.title < right.title;
    });
    return calendars;
}

}  // namespace tandrel
