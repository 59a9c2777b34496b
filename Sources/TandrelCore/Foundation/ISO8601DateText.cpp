#include "TandrelCore/Foundation/ISO8601DateText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tandrel {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The number written by `count` decimal digits at `text[position]`, or -1.
int digits(std::string_view text, std::size_t position, std::size_t count) {
    if (position + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SS" of whole seconds since 1970, followed by `suffix`.
std::string civilText(std::int64_t seconds, const char* suffix) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t secondOfDay = seconds % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const CivilDate civil = civilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%s", static_cast<long long>(civil.year),
                  civil.month, civil.day, static_cast<long long>(secondOfDay / 3600),
                  static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60), suffix);
    return text;
}

// The first 19 characters as whole seconds since 1970, and the zone that follows `zoneStart`.
std::optional<std::int64_t> parsedSeconds(std::string_view text, std::size_t zoneStart) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month))) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    const std::string_view zone = text.substr(zoneStart);
    if (zone != "Z") {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
            return std::nullopt;
        }
        const int offsetHours = digits(zone, 1, 2);
        const int offsetMinutes = digits(zone, 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) {
            return std::nullopt;
        }
        offsetSeconds = (zone[0] == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay +
           hour * 3600 + minute * 60 + second - offsetSeconds;
}

// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in milliseconds since 1970.
constexpr std::int64_t kFirstExpressibleMilliseconds = -62135596800000;
constexpr std::int64_t kEndOfExpressibleMilliseconds = 253402300800000;

}  // namespace

std::string iso8601Text(Date date) {
    return civilText(static_cast<std::int64_t>(std::floor(secondsSince1970(date))), "Z");
}

std::optional<Date> parseISO8601(std::string_view text) {
    const std::optional<std::int64_t> seconds = parsedSeconds(text, 19);
    if (!seconds) {
        return std::nullopt;
    }
    return dateFromSecondsSince1970(static_cast<double>(*seconds));
}

std::optional<std::string> iso8601MillisecondText(Date date) {
    const double milliseconds = std::round(secondsSince1970(date) * 1000.0);
    if (!std::isfinite(milliseconds) || milliseconds < static_cast<double>(kFirstExpressibleMilliseconds) ||
        milliseconds >= static_cast<double>(kEndOfExpressibleMilliseconds)) {
        return std::nullopt;
    }
    const auto whole = static_cast<std::int64_t>(milliseconds);
    std::int64_t fraction = whole % 1000;
    std::int64_t seconds = whole / 1000;
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03lldZ", static_cast<long long>(fraction));
    return civilText(seconds, suffix);
}

std::optional<Date> parseISO8601AllowingFraction(std::string_view text) {
    std::size_t zoneStart = 19;
    std::int64_t milliseconds = 0;
    if (text.size() > 19 && text[19] == '.') {
        zoneStart = 20;
        int scale = 100;
        while (zoneStart < text.size() && text[zoneStart] >= '0' && text[zoneStart] <= '9') {
            milliseconds += (text[zoneStart] - '0') * scale;
            scale /= 10;
            ++zoneStart;
        }
        if (zoneStart == 20) {
            return std::nullopt;
        }
    }
    const std::optional<std::int64_t> seconds = parsedSeconds(text, zoneStart);
    if (!seconds) {
        return std::nullopt;
    }
    // One division, so that a whole-millisecond date reads back as the same real number.
    return dateFromSecondsSince1970(static_cast<double>(*seconds * 1000 + milliseconds) / 1000.0);
}

}  // namespace tandrel
