#include "TandrelCore/Error.hpp"

#include <cstring>
#include <utility>

namespace tandrel {

Error::Error(std::string domain, std::int64_t code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

SystemError::SystemError(int errorNumber, const std::string& operation)
    : Error(kDomain, errorNumber, operation + ": " + std::strerror(errorNumber)) {}

}  // namespace tandrel
