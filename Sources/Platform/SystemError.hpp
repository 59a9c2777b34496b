#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A failed system call, reported with its errno and the operating system's message.
class SystemError : public Error {
public:
    static constexpr const char* kDomain = "NSPOSIXErrorDomain";
    SystemError(int errorNumber, const std::string& operation);

    int errorNumber() const noexcept { return static_cast<int>(code()); }
};

}  // namespace tandrel
