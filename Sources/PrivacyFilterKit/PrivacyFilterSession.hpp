#pragma once

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "PrivacyFilterKit/CloudEgressPrivacyField.hpp"
#include "PrivacyFilterKit/PrivacyFilterSpan.hpp"
#include "PrivacyFilterKit/PrivacyLabel.hpp"
#include "PrivacyFilterKit/PrivacyProjection.hpp"

namespace tandrel {

enum class PrivacyRestorationMode {
    exact,           // every placeholder-shaped text must be one of the session's; allowed ones are put back
    exactKnownOnly,  // allowed placeholders of the session are put back; anything else stays as it is
    lenient,         // as exactKnownOnly, also recognising placeholders a model re-spaced or re-cased
};

// One placeholder map: each value found gets one placeholder for the life of the session, so a
// value that comes back in a later request of the same session gets the same placeholder.
// Thread-safe: every member takes the session's lock.
class PrivacyFilterSession {
public:
    // A fresh random nonce and no placeholders.
    PrivacyFilterSession();
    PrivacyFilterSession(const PrivacyFilterSession&) = delete;
    PrivacyFilterSession& operator=(const PrivacyFilterSession&) = delete;

    const std::string& nonce() const noexcept { return nonce_; }

    // Replaces each span of each field (spans[i] belongs to fields[i]) by its placeholder.
    // Overlapping spans are joined under the label of the longest; white space at a span's edges
    // stays outside it. Throws CloudEgressPrivacyError::projectionFailed when the lists differ in
    // length or a span is outside its text or cuts a UTF-8 character.
    PrivacyProjection project(const std::vector<CloudEgressPrivacyField>& fields,
                              const std::vector<std::vector<PrivacyFilterSpan>>& spans);

    // `text` with the value of each session placeholder whose label is allowed put back. In mode
    // exact it throws CloudEgressPrivacyError::placeholderContractViolated when the text holds
    // anything shaped like a placeholder that the session does not know, or the session's nonce
    // outside one of its placeholders.
    std::string restore(std::string_view text, PrivacyRestorationMode mode, const std::set<PrivacyLabel>& allowingLabels) const;

    // The value a placeholder of this session stands for, or none.
    std::optional<std::string> value(std::string_view placeholder) const;

private:
    struct Entry {
        PrivacyLabel label;
        std::string value;
    };
    std::string placeholderLocked(PrivacyLabel label, const std::string& value);

    const std::string nonce_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> byPlaceholder_;
    std::map<std::pair<PrivacyLabel, std::string>, std::string> byValue_;
    std::array<int, allPrivacyLabelCases.size()> counters_{};
};

}  // namespace tandrel
