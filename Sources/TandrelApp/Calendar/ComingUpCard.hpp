#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

// The rules of the dashboard's Coming Up card, apart from drawing: which events it lists, how it
// pages and groups them by day, and the texts of an event line. Pure; days and times are the
// user's local ones.
namespace ComingUpCard {

inline constexpr std::size_t pageSize = 4;

struct DayGroup {
    Date date;  // the start of the day
    std::vector<UnifiedCalendarEvent> events;
};

struct Row {
    UnifiedCalendarEvent event;
    Date date;  // its day group's day
    bool showsBadge = false;  // first event of its day on the page
    std::string id() const { return event.id(); }
};

enum class Accent { recording, today, other };

// Timed, not hidden events, earliest first (equal starts keep their published order).
std::vector<UnifiedCalendarEvent> visibleEvents(const std::vector<UnifiedCalendarEvent>& events,
                                                const std::set<std::string>& hiddenEventIDs);
// Slices of four, each grouped by day.
std::vector<std::vector<DayGroup>> pages(const std::vector<UnifiedCalendarEvent>& visible);
// The page at min(pageIndex, last); none without pages.
std::vector<DayGroup> currentGroups(const std::vector<std::vector<DayGroup>>& pages, std::size_t pageIndex);
std::vector<Row> currentRows(const std::vector<DayGroup>& groups);

Date startOfDay(Date date);
bool isSameDay(Date left, Date right);
// Live from its start (inclusive) to its end (exclusive).
bool isLive(const UnifiedCalendarEvent& event, Date now);
Accent accent(const UnifiedCalendarEvent& event, Date now);
// "09:05-10:30", 24-hour in every locale.
std::string timeRange(const UnifiedCalendarEvent& event);
std::optional<std::string> location(const UnifiedCalendarEvent& event);
// The first names of the first two people shown, then " +" and how many more: "Anna, Ben +3".
std::optional<std::string> participantSummary(const UnifiedCalendarEvent& event);

// The card's page index and its three buttons.
class Paging {
public:
    std::size_t pageIndex() const { return pageIndex_; }
    void today() { pageIndex_ = 0; }
    void previous() { pageIndex_ = pageIndex_ > 0 ? pageIndex_ - 1 : 0; }
    void next(std::size_t pageCount) { pageIndex_ = std::min(pageIndex_ + 1, pageCount > 0 ? pageCount - 1 : 0); }
    // After the events changed: stay on the last page that still exists.
    void pageCountChanged(std::size_t pageCount) { pageIndex_ = std::min(pageIndex_, pageCount > 0 ? pageCount - 1 : 0); }
    bool showsTodayButton() const { return pageIndex_ >= 1; }
    bool previousDisabled() const { return pageIndex_ == 0; }
    bool nextDisabled(std::size_t pageCount) const { return pageCount == 0 || pageIndex_ + 1 >= pageCount; }

private:
    std::size_t pageIndex_ = 0;
};

}  // namespace ComingUpCard

}  // namespace tandrel
