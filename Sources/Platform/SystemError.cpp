#include "Platform/SystemError.hpp"

#include <cstring>

namespace tandrel {

SystemError::SystemError(int errorNumber, const std::string& operation)
    : Error(kDomain, errorNumber, operation + ": " + std::strerror(errorNumber)) {}

}  // namespace tandrel
