#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactIdentity.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "TandrelCore/Foundation/ICUGraphemes.hpp"

namespace tandrel {

namespace {

constexpr std::int32_t kMaximumSafeComponentCharacters = 72;

bool isAlphanumeric(UChar32 scalar) {
    return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The UTF-16 offset after the first `limit` user-perceived characters, or the length when the
// text has fewer; with a negative limit, the count of characters goes to `count`.
std::int32_t graphemeBoundary(const icu::UnicodeString& text, std::int32_t limit, std::int32_t* count) {
    const std::vector<std::int32_t> ends = graphemeEnds(text);
    const auto available = static_cast<std::int32_t>(ends.size());
    const std::int32_t characters = limit >= 0 ? std::min(limit, available) : available;
    if (count != nullptr) {
        *count = characters;
    }
    return characters == 0 ? 0 : ends[static_cast<std::size_t>(characters - 1)];
}

std::string characterCount(std::string_view text) {
    std::int32_t count = 0;
    graphemeBoundary(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size()))),
                     -1, &count);
    return std::to_string(count);
}

}  // namespace

TemporaryArtifactIdentity TemporaryArtifactIdentity::application() { return application(AppIdentity::current()); }

TemporaryArtifactIdentity TemporaryArtifactIdentity::application(const AppIdentity& build) {
    return {"unbundled", build.supportDirectoryName()};
}

std::string TemporaryArtifactIdentity::metadataValue() const {
    return "bundle=" + characterCount(bundleIdentifier) + ":" + bundleIdentifier + ";support=" +
           characterCount(supportDirectoryName) + ":" + supportDirectoryName;
}

std::string TemporaryArtifactIdentity::folderName() const {
    return safeComponent(bundleIdentifier + "-" + supportDirectoryName) + "-" + fnv1a64(metadataValue());
}

std::string TemporaryArtifactIdentity::safeComponent(std::string_view text) {
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    icu::UnicodeString folded;
    bool previousWasDash = false;
    for (std::int32_t index = 0; index < source.length(); index = source.moveIndex32(index, 1)) {
        const UChar32 scalar = source.char32At(index);
        const bool kept = isAlphanumeric(scalar) || scalar == u'_';
        if (kept) {
            folded.append(scalar);
        } else if (!previousWasDash) {
            folded.append(static_cast<UChar>(u'-'));
        }
        previousWasDash = !kept;
    }
    std::int32_t start = 0;
    std::int32_t end = folded.length();
    while (start < end && folded.charAt(start) == u'-') {
        ++start;
    }
    while (end > start && folded.charAt(end - 1) == u'-') {
        --end;
    }
    if (start == end) {
        return "app";
    }
    const icu::UnicodeString trimmed(folded, start, end - start);
    std::string result;
    icu::UnicodeString(trimmed, 0, graphemeBoundary(trimmed, kMaximumSafeComponentCharacters, nullptr)).toUTF8String(result);
    return result;
}

std::string TemporaryArtifactIdentity::fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : text) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    char rendered[17];
    std::snprintf(rendered, sizeof rendered, "%016llx", static_cast<unsigned long long>(hash));
    return rendered;
}

}  // namespace tandrel
