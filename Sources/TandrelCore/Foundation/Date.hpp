#pragma once

#include <chrono>
#include <functional>

namespace tandrel {

// An instant as a real number of seconds since 1970-01-01T00:00:00Z. Real seconds cover the whole
// range the library stores (the years 1 to 9999) with better than millisecond precision.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

// A source of the current time; components that read the time take one so tests can fix it.
using DateClock = std::function<Date()>;

// The system clock's current time.
Date currentSystemDate();

constexpr Date dateFromSecondsSince1970(double seconds) { return Date(std::chrono::duration<double>(seconds)); }
constexpr double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

}  // namespace tandrel
