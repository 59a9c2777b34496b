#include "TandrelApp/MeetingDetection/MeetingDurationFormat.hpp"

#include <cmath>
#include <cstdint>

namespace tandrel {

std::string MeetingDurationFormat::shortText(double seconds) {
    const double rounded = std::round(seconds);
    if (!std::isfinite(rounded) || rounded < 0 || rounded >= 9.2e18) {
        return "0s";
    }
    const auto s = static_cast<std::int64_t>(rounded);
    if (s >= 3600) {
        return std::to_string(s / 3600) + "h " + std::to_string((s % 3600) / 60) + "m";
    }
    if (s < 60) {
        return std::to_string(s) + "s";
    }
    const std::int64_t minutes = s / 60;
    const std::int64_t rest = s % 60;
    return rest == 0 ? std::to_string(minutes) + "m" : std::to_string(minutes) + "m " + std::to_string(rest) + "s";
}

}  // namespace tandrel
