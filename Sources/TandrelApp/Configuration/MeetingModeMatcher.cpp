#include "TandrelApp/Configuration/MeetingModeMatcher.hpp"

#include <algorithm>

#include "MeetingPolicyKit/Detection/DetectionText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::MeetingModeMatcher {

namespace {

// The rule entries as they are compared: trimmed, lower-cased, empty ones dropped, order and
// duplicates kept.
std::vector<std::string> normalized(const std::vector<std::string>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        std::string rule = lowercasedText(trimmedWhitespace(entry));
        if (!rule.empty()) {
            result.push_back(std::move(rule));
        }
    }
    return result;
}

std::size_t specificity(const MeetingMode& mode) {
    return normalized(mode.titleKeywords).size() + normalized(mode.urlKeywords).size() + normalized(mode.appBundleIDs).size();
}

bool containsAny(const std::string& text, const std::vector<std::string>& keywords) {
    return std::ranges::any_of(keywords, [&](const std::string& keyword) { return text.find(keyword) != std::string::npos; });
}

}  // namespace

bool matches(const MeetingMode& mode, const Context& context) {
    const auto titleKeywords = normalized(mode.titleKeywords);
    const auto urlKeywords = normalized(mode.urlKeywords);
    const auto bundleIDs = normalized(mode.appBundleIDs);
    if (titleKeywords.empty() && urlKeywords.empty() && bundleIDs.empty()) {
        return false;
    }
    if (const std::string title = lowercasedText(context.title); !title.empty() && containsAny(title, titleKeywords)) {
        return true;
    }
    if (context.meetingURL && containsAny(lowercasedText(*context.meetingURL), urlKeywords)) {
        return true;
    }
    return context.appBundleID && std::ranges::find(bundleIDs, lowercasedText(*context.appBundleID)) != bundleIDs.end();
}

std::optional<MeetingMode> match(const std::vector<MeetingMode>& modes, const Context& context) {
    const MeetingMode* best = nullptr;
    for (const MeetingMode& mode : modes) {
        if (!mode.isEnabled || !matches(mode, context)) {
            continue;
        }
        if (best == nullptr || mode.priority > best->priority ||
            (mode.priority == best->priority && specificity(mode) > specificity(*best))) {
            best = &mode;
        }
    }
    return best != nullptr ? std::optional(*best) : std::nullopt;
}

}  // namespace tandrel::MeetingModeMatcher
