#include "TandrelApp/Summaries/AppleIntelligenceTitleGenerationError.hpp"

namespace tandrel {

namespace {

using Case = AppleIntelligenceTitleGenerationError::Case;

std::string descriptionOf(Case errorCase, const std::optional<std::string>& languageName) {
    switch (errorCase) {
    case Case::unsupportedLanguage:
        return languageName ? "Apple Intelligence can't create titles from " + *languageName +
                                  " meeting content yet. Rename this meeting manually."
                            : "Apple Intelligence doesn't support this meeting's language yet. Rename this meeting manually.";
    case Case::requiresNewerOS:
        return "Private meeting titles require macOS 26 or later.";
    case Case::unsupportedBuild:
        return "This build does not include Apple Intelligence title support.";
    case Case::deviceNotEligible:
        return "This Mac doesn't support Apple Intelligence meeting titles.";
    case Case::notEnabled:
        return "Turn on Apple Intelligence in System Settings, then try again.";
    case Case::modelNotReady:
        return "Apple Intelligence is still getting ready. Try again shortly.";
    case Case::contextWindow:
        return "Apple Intelligence couldn't fit this meeting into a title request. Rename it manually.";
    case Case::guardrail:
    case Case::refused:
        return "Apple Intelligence declined to title this meeting. Rename it manually.";
    case Case::assetsUnavailable:
        return "Apple Intelligence model assets became unavailable. Check Apple Intelligence in System Settings and available "
               "storage, then try again.";
    case Case::busy:
        return "Apple Intelligence is busy. Try Auto Rename again in a moment.";
    case Case::invalidOutput:
        return "Apple Intelligence didn't return a usable title. Try again or rename it manually.";
    case Case::failed:
        break;
    }
    return "Apple Intelligence couldn't create a title. Try again or rename it manually.";
}

}  // namespace

AppleIntelligenceTitleGenerationError::AppleIntelligenceTitleGenerationError(Case errorCase, std::optional<std::string> languageName)
    : Error(kDomain, static_cast<std::int64_t>(errorCase), descriptionOf(errorCase, languageName)),
      case_(errorCase),
      languageName_(std::move(languageName)) {}

StaticText AppleIntelligenceTitleGenerationError::logToken() const {
    switch (case_) {
    case Case::unsupportedLanguage:
        return "unsupported_language";
    case Case::requiresNewerOS:
        return "requires_newer_os";
    case Case::unsupportedBuild:
        return "unsupported_build";
    case Case::deviceNotEligible:
        return "device_not_eligible";
    case Case::notEnabled:
        return "not_enabled";
    case Case::modelNotReady:
        return "model_not_ready";
    case Case::contextWindow:
        return "context_window";
    case Case::guardrail:
        return "guardrail";
    case Case::assetsUnavailable:
        return "assets_unavailable";
    case Case::busy:
        return "busy";
    case Case::refused:
        return "refused";
    case Case::invalidOutput:
        return "invalid_output";
    case Case::failed:
        break;
    }
    return "failed";
}

}  // namespace tandrel
