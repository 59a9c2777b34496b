#include "Concurrency/Error.hpp"

#include <utility>

namespace tandrel {

Error::Error(std::string domain, std::int64_t code, std::string description)
    : domain_(std::move(domain)), code_(code), description_(std::move(description)) {}

}  // namespace tandrel
