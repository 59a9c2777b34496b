// A cloud model's answer checked against the placeholders sent to it. Every run shaped like a
// placeholder is either one of this session's (and writes back to the same text) or refuses the
// answer with CloudEgressPrivacyError; an answer holding exactly the session's placeholders passes.
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzz/Support/FuzzInput.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholderManifest.hpp"

namespace {

constexpr std::string_view kFuzzSessionNonce = "0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const std::string_view answer = fuzz::textOf(data, size);
    PrivacyPlaceholderManifest manifest{std::string(kFuzzSessionNonce), {}};
    bool onlySessionPlaceholders = true;
    for (const PrivacyPlaceholder::Range range : PrivacyPlaceholder::shapedRanges(answer)) {
        fuzz::require(range.start < range.end && range.end <= answer.size(), "a shaped run lies within the answer");
        const std::string_view token = answer.substr(range.start, range.end - range.start);
        const std::optional<PrivacyPlaceholder> placeholder = PrivacyPlaceholder::parse(token);
        if (placeholder) {
            fuzz::require(placeholder->text() == token, "a placeholder writes back to its own text");
        }
        onlySessionPlaceholders = onlySessionPlaceholders && placeholder && placeholder->nonce == kFuzzSessionNonce;
        manifest.placeholders.emplace_back(token);
    }
    fuzz::require(PrivacyPlaceholderManifest::containsPlaceholderNamespace(answer) == !manifest.placeholders.empty(),
                  "the namespace check sees what the shaped runs see");
    for (const auto mode : {PrivacyPlaceholderValidationMode::exactSequence, PrivacyPlaceholderValidationMode::exactMultiset}) {
        bool refused = false;
        try {
            manifest.validate(answer, mode);
        } catch (const CloudEgressPrivacyError&) {
            refused = true;
        }
        fuzz::require(refused != onlySessionPlaceholders, "exactly the session's own placeholders pass");
    }
    return 0;
}
