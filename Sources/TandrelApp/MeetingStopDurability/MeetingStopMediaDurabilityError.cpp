#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityError.hpp"

#include <cstring>

namespace tandrel {

namespace {

std::string describe(MeetingStopMediaDurabilityError::Case errorCase, int errorNumber) {
    using Case = MeetingStopMediaDurabilityError::Case;
    switch (errorCase) {
        case Case::systemCall:
            return std::string("A file operation on meeting stop recovery data failed: ") + std::strerror(errorNumber) + ".";
        case Case::invalidIdentity:
            return "A meeting stop recovery file or folder is not the one this application wrote (owner, type, "
                   "permissions or identity changed).";
        case Case::invalidManifest: return "A meeting stop recovery manifest is invalid.";
        case Case::invalidPath: return "A meeting stop recovery path lies outside its folder.";
        case Case::mismatchedContent: return "A meeting stop recovery file does not hold the recorded content.";
        case Case::mismatchedArmedSource: return "A meeting stop medium has no armed target.";
    }
    return {};
}

}  // namespace

MeetingStopMediaDurabilityError::MeetingStopMediaDurabilityError(Case errorCase, int errorNumber)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), describe(errorCase, errorNumber)),
      case_(errorCase),
      errorNumber_(errorNumber) {}

}  // namespace tandrel
