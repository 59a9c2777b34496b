#include "MeetingPolicyKit/Detection/DetectionRecordDecodingError.hpp"

#include <utility>

namespace tandrel {

namespace {

// The codes Foundation gives to a missing value and to data in the wrong format.
constexpr std::int64_t kValueNotFoundCode = 4865;
constexpr std::int64_t kCorruptDataCode = 4864;

std::string describe(DetectionRecordDecodingError::Kind kind, const std::string& codingPath,
                     const std::string& detail) {
    const std::string where = codingPath.empty() ? "the top level" : "\"" + codingPath + "\"";
    switch (kind) {
        case DetectionRecordDecodingError::Kind::keyNotFound:
            return "The detection record cannot be read: the required key " + where + " is missing.";
        case DetectionRecordDecodingError::Kind::typeMismatch:
            return "The detection record cannot be read: the value at " + where + " should be " + detail + ".";
        case DetectionRecordDecodingError::Kind::dataCorrupted:
            break;
    }
    return "The detection record cannot be read: the value at " + where + " " + detail + ".";
}

}  // namespace

DetectionRecordDecodingError::DetectionRecordDecodingError(Kind kind, std::string codingPath,
                                                           const std::string& detail)
    : Error(kDomain, kind == Kind::keyNotFound ? kValueNotFoundCode : kCorruptDataCode,
            describe(kind, codingPath, detail)),
      kind_(kind),
      codingPath_(std::move(codingPath)) {}

}  // namespace tandrel
