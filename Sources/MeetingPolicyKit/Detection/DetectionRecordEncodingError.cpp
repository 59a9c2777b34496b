#include "MeetingPolicyKit/Detection/DetectionRecordEncodingError.hpp"

#include <utility>

namespace tandrel {

namespace {

// The code Foundation gives to a value that cannot be encoded.
constexpr std::int64_t kInvalidValueCode = 4866;

}  // namespace

DetectionRecordEncodingError::DetectionRecordEncodingError(std::string codingPath, const std::string& detail)
    : Error(kDomain, kInvalidValueCode,
            "The detection record cannot be written as JSON: " +
                (codingPath.empty() ? std::string("the record") : "the value at \"" + codingPath + "\"") + " " +
                detail + "."),
      codingPath_(std::move(codingPath)) {}

}  // namespace tandrel
