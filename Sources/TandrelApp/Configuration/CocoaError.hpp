#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// The file and coding errors of the settings files, with the codes and texts the system has
// always reported for them.
class CocoaError : public Error {
public:
    static constexpr const char* kDomain = "NSCocoaErrorDomain";
    enum class Case { fileReadCorruptFile = 259, coderReadCorrupt = 4864, coderInvalidValue = 4866 };

    // A settings file that is not the user's own private regular file, too large, or changed while read.
    static CocoaError fileReadCorruptFile();
    // Bytes that are not JSON, or JSON of the wrong shape.
    static CocoaError coderReadCorrupt();
    // A value that cannot be written as JSON.
    static CocoaError coderInvalidValue();

    Case errorCase() const noexcept { return static_cast<Case>(code()); }

private:
    CocoaError(Case errorCase, std::string description);
};

}  // namespace tandrel
