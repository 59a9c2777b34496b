#include "TandrelApp/Configuration/CocoaError.hpp"

#include <utility>

namespace tandrel {

CocoaError::CocoaError(Case errorCase, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), std::move(description)) {}

CocoaError CocoaError::fileReadCorruptFile() {
    return CocoaError(Case::fileReadCorruptFile, "The file couldn't be opened because it isn't in the correct format.");
}

CocoaError CocoaError::coderReadCorrupt() {
    return CocoaError(Case::coderReadCorrupt, "The data couldn't be read because it isn't in the correct format.");
}

CocoaError CocoaError::coderInvalidValue() {
    return CocoaError(Case::coderInvalidValue, "The data couldn't be written because it isn't in the correct format.");
}

}  // namespace tandrel
