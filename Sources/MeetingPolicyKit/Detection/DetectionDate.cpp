#include "MeetingPolicyKit/Detection/DetectionDate.hpp"

#include <cmath>

namespace tandrel {

namespace {

using Seconds = std::chrono::duration<double>;
using Ticks = DetectionDate::duration;

// 2001-01-01 00:00:00 UTC.
constexpr DetectionDate referenceDate{std::chrono::seconds{978307200}};

// `seconds` in whole ticks, when they fit.
std::optional<Ticks> ticks(double seconds) {
    const double count = std::round(seconds * Ticks::period::den / Ticks::period::num);
    // 2^63 is exactly representable, and every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(count) || count >= limit || count < -limit) {
        return std::nullopt;
    }
    return Ticks{static_cast<Ticks::rep>(count)};
}

std::optional<DetectionDate> offset(DetectionDate date, double seconds) {
    const auto delta = ticks(seconds);
    Ticks::rep result = 0;
    if (!delta || __builtin_add_overflow(date.time_since_epoch().count(), delta->count(), &result)) {
        return std::nullopt;
    }
    return DetectionDate{Ticks{result}};
}

}  // namespace

double secondsSinceReferenceDate(DetectionDate date) {
    return secondsBetween(referenceDate, date);
}

std::optional<DetectionDate> dateFromSecondsSinceReferenceDate(double seconds) {
    return offset(referenceDate, seconds);
}

double secondsBetween(DetectionDate from, DetectionDate to) {
    Ticks::rep difference = 0;
    if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(), &difference)) {
        return Seconds(to.time_since_epoch()).count() - Seconds(from.time_since_epoch()).count();
    }
    return Seconds(Ticks{difference}).count();
}

DetectionDate addingSeconds(DetectionDate date, double seconds) {
    if (const auto moved = offset(date, seconds)) {
        return *moved;
    }
    return seconds > 0 ? DetectionDate::max() : DetectionDate::min();
}

}  // namespace tandrel
