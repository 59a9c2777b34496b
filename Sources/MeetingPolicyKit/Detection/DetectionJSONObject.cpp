#include "MeetingPolicyKit/Detection/DetectionJSONObject.hpp"

#include <utility>

namespace tandrel {

DetectionJSONObject::DetectionJSONObject(const nlohmann::json& value, std::string codingPath)
    : object_(value), codingPath_(std::move(codingPath)) {
    if (!object_.is_object()) {
        throwDetectionTypeMismatch(codingPath_, "an object");
    }
}

const nlohmann::json* DetectionJSONObject::member(std::string_view key) const {
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string DetectionJSONObject::pathOf(std::string_view key) const {
    return codingPath_.empty() ? std::string(key) : codingPath_ + "." + std::string(key);
}

void throwDetectionTypeMismatch(const std::string& codingPath, const char* expected) {
    throw DetectionRecordDecodingError(DetectionRecordDecodingError::Kind::typeMismatch, codingPath, expected);
}

void throwDetectionDataCorrupted(const std::string& codingPath, const char* problem) {
    throw DetectionRecordDecodingError(DetectionRecordDecodingError::Kind::dataCorrupted, codingPath, problem);
}

nlohmann::json parseDetectionJSONText(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error&) {
        throwDetectionDataCorrupted("", "is not valid JSON");
    }
}

}  // namespace tandrel
