#include "MeetingPolicyKit/Detection/DetectionJSONEncoding.hpp"

#include "MeetingPolicyKit/Detection/DetectionRecordEncodingError.hpp"

#include <cmath>

namespace tandrel {

nlohmann::json finiteJSONNumber(double value, std::string_view key) {
    if (!std::isfinite(value)) {
        throw DetectionRecordEncodingError(std::string(key), "is not a finite number");
    }
    return value;
}

std::string compactDetectionJSONText(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::type_error&) {
        throw DetectionRecordEncodingError("", "holds a text that is not valid UTF-8");
    }
}

}  // namespace tandrel
