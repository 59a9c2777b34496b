#include "Platform/SystemError.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tandrel::platform {

SystemError::SystemError(int errorNumber, const std::string& operation)
    : Error(kDomain, errorNumber, operation + ": " + std::strerror(errorNumber)) {}

SystemError::SystemError(WholeDescription, int errorNumber, std::string description)
    : Error(kDomain, errorNumber, std::move(description)) {}

void SystemError::throwLast(const std::string& operation) {
    const int error = errno;
    throw SystemError(error == 0 ? EIO : error, operation);
}

}  // namespace tandrel::platform
