#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel::platform {

// A failed system call, reported with its errno and the operating system's message.
class SystemError : public Error {
public:
    static constexpr const char* kDomain = "NSPOSIXErrorDomain";
    SystemError(int errorNumber, const std::string& operation);

    // Throws the failure of the call that just set errno (EIO when it set none).
    [[noreturn]] static void throwLast(const std::string& operation);

    int errorNumber() const noexcept { return static_cast<int>(code()); }

protected:
    // For subclasses whose description says more than the operating system's message.
    struct WholeDescription {};
    SystemError(WholeDescription, int errorNumber, std::string description);
};

}  // namespace tandrel::platform
