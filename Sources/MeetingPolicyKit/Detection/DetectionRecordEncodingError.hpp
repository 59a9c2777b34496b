#pragma once

#include "Concurrency/Error.hpp"

#include <string>

namespace tandrel {

// A detection record could not be written as JSON: a number is not finite (JSON has no form for
// NaN or infinity) or a text is not valid UTF-8. `codingPath` names the key.
class DetectionRecordEncodingError : public Error {
public:
    static constexpr const char* kDomain = "NSCocoaErrorDomain";

    DetectionRecordEncodingError(std::string codingPath, const std::string& detail);

    const std::string& codingPath() const noexcept { return codingPath_; }

private:
    std::string codingPath_;
};

}  // namespace tandrel
