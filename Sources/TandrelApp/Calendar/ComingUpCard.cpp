#include "TandrelApp/Calendar/ComingUpCard.hpp"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <ctime>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::ComingUpCard {

namespace {

std::tm localTime(Date date)
{
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970(date)));
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

}  // namespace

std::vector<UnifiedCalendarEvent> visibleEvents(const std::vector<UnifiedCalendarEvent>& events,
                                                const std::set<std::string>& hiddenEventIDs)
{
    std::vector<UnifiedCalendarEvent> visible;
    for (const UnifiedCalendarEvent& event : events) {
        if (!event.isAllDay && hiddenEventIDs.count(event.id()) == 0) {
            visible.push_back(event);
        }
    }
    std::stable_sort(visible.begin(), visible.end(),
                     [](const UnifiedCalendarEvent& left, const UnifiedCalendarEvent& right) { return left.startDate < right.startDate; });
    return visible;
}

Date startOfDay(Date date)
{
    std::tm local = localTime(date);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    return dateFromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

bool isSameDay(Date left, Date right) { return startOfDay(left) == startOfDay(right); }

std::vector<std::vector<DayGroup>> pages(const std::vector<UnifiedCalendarEvent>& visible)
{
    std::vector<std::vector<DayGroup>> result;
    for (std::size_t offset = 0; offset < visible.size(); offset += pageSize) {
        std::vector<DayGroup> page;
        for (std::size_t i = offset; i < std::min(offset + pageSize, visible.size()); ++i) {
            const Date day = startOfDay(visible[i].startDate);
            if (page.empty() || page.back().date != day) {
                page.push_back({day, {}});
            }
            page.back().events.push_back(visible[i]);
        }
        result.push_back(std::move(page));
    }
    return result;
}

std::vector<DayGroup> currentGroups(const std::vector<std::vector<DayGroup>>& allPages, std::size_t pageIndex)
{
    if (allPages.empty()) {
        return {};
    }
    return allPages[std::min(pageIndex, allPages.size() - 1)];
}

std::vector<Row> currentRows(const std::vector<DayGroup>& groups)
{
    std::vector<Row> rows;
    for (const DayGroup& group : groups) {
        for (std::size_t i = 0; i < group.events.size(); ++i) {
            rows.push_back({group.events[i], group.date, i == 0});
        }
    }
    return rows;
}

bool isLive(const UnifiedCalendarEvent& event, Date now) { return event.startDate <= now && now < event.endDate; }

Accent accent(const UnifiedCalendarEvent& event, Date now)
{
    if (isLive(event, now)) {
        return Accent::recording;
    }
    return isSameDay(event.startDate, now) ? Accent::today : Accent::other;
}

std::string timeRange(const UnifiedCalendarEvent& event)
{
    const auto hoursAndMinutes = [](Date date) {
        const std::tm local = localTime(date);
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
        return std::string(text);
    };
    return hoursAndMinutes(event.startDate) + "-" + hoursAndMinutes(event.endDate);
}

std::optional<std::string> location(const UnifiedCalendarEvent& event)
{
    if (!event.nativeMetadata) {
        return std::nullopt;
    }
    if (event.nativeMetadata->location) {
        return event.nativeMetadata->location;
    }
    if (event.nativeMetadata->structuredLocation) {
        return event.nativeMetadata->structuredLocation->title;
    }
    return std::nullopt;
}

std::optional<std::string> participantSummary(const UnifiedCalendarEvent& event)
{
    if (!event.nativeMetadata) {
        return std::nullopt;
    }
    const std::vector<NativeCalendarParticipant> people = event.nativeMetadata->displayParticipants();
    if (people.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::min<std::size_t>(2, people.size()); ++i) {
        const std::optional<std::string> name = people[i].shownName();
        if (!name) {
            continue;
        }
        const std::string trimmed = trimmedWhitespace(*name);
        if (trimmed.empty()) {
            continue;
        }
        names.push_back(trimmed.substr(0, trimmed.find(' ')));
    }
    if (names.empty()) {
        return std::nullopt;
    }
    std::string summary = names[0];
    for (std::size_t i = 1; i < names.size(); ++i) {
        summary += ", " + names[i];
    }
    if (const std::size_t remainder = people.size() - names.size(); remainder >= 1) {
        summary += " +" + std::to_string(remainder);
    }
    return summary;
}

}  // namespace tandrel::ComingUpCard
