#include "TandrelApp/LibraryViews/MeetingCellMetaRow.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>

#include "TandrelApp/MeetingDetection/MeetingDurationFormat.hpp"

namespace tandrel {

namespace {

std::optional<std::string> metaRowTrimmed(const std::optional<std::string>& text)
{
    if (!text) {
        return std::nullopt;
    }
    constexpr const char* whitespace = " \t\n\r\v\f";
    const auto first = text->find_first_not_of(whitespace);
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return text->substr(first, text->find_last_not_of(whitespace) - first + 1);
}

}  // namespace

MeetingCellMetaRow MeetingCellMetaRow::make(const Input& input, const MeetingLibraryCalendar& calendar)
{
    MeetingCellMetaRow row;
    if (input.datePrefix && !input.datePrefix->empty()) {
        row.datePrefix = input.datePrefix;
    }
    const std::unique_ptr<icu::TimeZone> zone = calendar.timeZone();
    if (const std::optional<Date> start = MeetingBrowserLogic::parseDate(input.startTime, *zone)) {
        const auto local = calendar.calendarAt(*start);
        UErrorCode status = U_ZERO_ERROR;
        const int hour = local->get(UCAL_HOUR_OF_DAY, status);
        const int minute = local->get(UCAL_MINUTE, status);
        if (U_SUCCESS(status)) {
            char text[8];
            std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
            row.timeLabel = text;
        }
    }
    // The duration format covers finite values; a damaged stored value reads as no time at all.
    row.durationLabel = MeetingDurationFormat::shortText(std::isfinite(input.durationSeconds) ? input.durationSeconds : 0);
    row.typeLabel = metaRowTrimmed(input.templateName);
    row.participantCount = static_cast<int>(input.participantCount);
    row.showsRecording = input.showsRecording;
    return row;
}

std::string MeetingCellMetaRow::spokenText() const
{
    std::vector<std::string> parts;
    if (datePrefix) {
        parts.push_back(*datePrefix);
    }
    if (timeLabel) {
        parts.push_back(*timeLabel);
    }
    parts.push_back(durationLabel);
    if (typeLabel) {
        parts.push_back(*typeLabel);
    }
    if (participantCount > 0) {
        parts.push_back(std::to_string(participantCount) + (participantCount == 1 ? " participant" : " participants"));
    }
    if (showsRecording) {
        parts.push_back("Recording available");
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : " · ") + part;
    }
    return text;
}

}  // namespace tandrel
