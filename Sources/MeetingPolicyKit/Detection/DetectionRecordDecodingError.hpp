#pragma once

#include "Concurrency/Error.hpp"

#include <string>

namespace tandrel {

// A detection record could not be read from JSON. `codingPath` names the failing key, e.g.
// "events[2].snapshot.runningApps[0].bundleID"; no partial record is ever produced.
class DetectionRecordDecodingError : public Error {
public:
    static constexpr const char* kDomain = "NSCocoaErrorDomain";

    enum class Kind {
        keyNotFound,    // a required key is missing or null
        typeMismatch,   // a value has the wrong JSON type
        dataCorrupted,  // a value is out of range, no raw value of its enumeration, or not JSON at all
    };

    DetectionRecordDecodingError(Kind kind, std::string codingPath, const std::string& detail);

    Kind kind() const noexcept { return kind_; }
    const std::string& codingPath() const noexcept { return codingPath_; }

private:
    Kind kind_;
    std::string codingPath_;
};

}  // namespace tandrel
