#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"

namespace tandrel {

SpeakerDiarizationError::SpeakerDiarizationError(Code code, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

}  // namespace tandrel
