#pragma once

#include <chrono>
#include <optional>

namespace tandrel {

// A moment as detection sees it. No detection rule reads a clock: callers pass every `now`.
using DetectionDate = std::chrono::system_clock::time_point;

// Detection records store dates as seconds since 2001-01-01 00:00:00 UTC.
double secondsSinceReferenceDate(DetectionDate date);

// The date `seconds` after 2001-01-01 00:00:00 UTC; none when the value is not finite or lies
// outside the range of `DetectionDate`.
std::optional<DetectionDate> dateFromSecondsSinceReferenceDate(double seconds);

// Seconds from `from` to `to`, negative when `to` lies before `from`.
double secondsBetween(DetectionDate from, DetectionDate to);

// `date` moved by `seconds`, clamped to the range of `DetectionDate` so that a large interval
// cannot overflow.
DetectionDate addingSeconds(DetectionDate date, double seconds);

// A moment later than any real date: a suppression until then never expires.
constexpr DetectionDate distantFuture() { return DetectionDate::max(); }

}  // namespace tandrel
