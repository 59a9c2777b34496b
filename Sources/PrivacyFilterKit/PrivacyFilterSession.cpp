#include "PrivacyFilterKit/PrivacyFilterSession.hpp"

#include <algorithm>
#include <cctype>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

namespace {

std::string freshNonce() {
    std::string hex;
    for (const char c : UUID::random().lowercaseText() + UUID::random().lowercaseText()) {
        if (c != '-') {
            hex += c;
        }
    }
    // Drop the version nibbles' fixed digits by taking digits from both identifiers' random digits.
    return hex.substr(0, 12) + hex.substr(32, 4);
}

bool isContinuationByte(std::string_view text, std::size_t position) {
    return position < text.size() && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Sorted, trimmed, joined spans; empty ones dropped.
std::vector<PrivacyFilterSpan> normalizedSpans(std::string_view text, std::vector<PrivacyFilterSpan> spans) {
    for (const auto& span : spans) {
        if (span.start > span.end || span.end > text.size() || isContinuationByte(text, span.start) ||
            isContinuationByte(text, span.end)) {
            throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::projectionFailed);
        }
    }
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::vector<PrivacyFilterSpan> joined;
    std::vector<std::size_t> longest;  // length of the span that gave each joined span its label
    for (auto span : spans) {
        while (span.start < span.end && isSpace(text[span.start])) {
            ++span.start;
        }
        while (span.end > span.start && isSpace(text[span.end - 1])) {
            --span.end;
        }
        if (span.start == span.end) {
            continue;
        }
        if (!joined.empty() && span.start < joined.back().end) {
            auto& last = joined.back();
            if (span.end - span.start > longest.back()) {
                last.label = span.label;
                longest.back() = span.end - span.start;
            }
            last.end = std::max(last.end, span.end);
            continue;
        }
        joined.push_back(span);
        longest.push_back(span.end - span.start);
    }
    return joined;
}

}  // namespace

PrivacyFilterSession::PrivacyFilterSession() : nonce_(freshNonce()) {}

std::string PrivacyFilterSession::placeholderLocked(PrivacyLabel label, const std::string& value) {
    const auto key = std::make_pair(label, value);
    if (const auto found = byValue_.find(key); found != byValue_.end()) {
        return found->second;
    }
    const int index = ++counters_[static_cast<std::size_t>(label)];
    std::string placeholder = PrivacyPlaceholder{label, index, nonce_}.text();
    byValue_.emplace(key, placeholder);
    byPlaceholder_.emplace(placeholder, Entry{label, value});
    return placeholder;
}

PrivacyProjection PrivacyFilterSession::project(const std::vector<CloudEgressPrivacyField>& fields,
                                                const std::vector<std::vector<PrivacyFilterSpan>>& spans) {
    if (fields.size() != spans.size()) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::projectionFailed);
    }
    // Checked before anything is added to the map, so a failed projection leaves the session as it was.
    std::vector<std::vector<PrivacyFilterSpan>> normalized;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        normalized.push_back(normalizedSpans(fields[i].text, spans[i]));
    }
    std::lock_guard lock(mutex_);
    PrivacyProjection projection;
    projection.receipt = {UUID::random().lowercaseText(), nonce_, {}};
    projection.placeholderManifest.sessionNonce = nonce_;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& text = fields[i].text;
        std::string projected;
        std::size_t copied = 0;
        for (const auto& span : normalized[i]) {
            projected.append(text, copied, span.start - copied);
            std::string placeholder = placeholderLocked(span.label, text.substr(span.start, span.end - span.start));
            projected += placeholder;
            projection.placeholderManifest.placeholders.push_back(std::move(placeholder));
            copied = span.end;
        }
        projected.append(text, copied);
        projection.fields.push_back({fields[i].id, std::move(projected)});
        projection.receipt.fieldIDs.push_back(fields[i].id);
    }
    return projection;
}

std::optional<std::string> PrivacyFilterSession::value(std::string_view placeholder) const {
    std::lock_guard lock(mutex_);
    if (const auto found = byPlaceholder_.find(placeholder); found != byPlaceholder_.end()) {
        return found->second.value;
    }
    return std::nullopt;
}

namespace {

// What a model may have made of a placeholder: spaces added, the label or digits re-cased.
std::string respacedAndRecased(std::string_view token) {
    std::string result;
    for (const char c : token) {
        if (c != ' ' && c != '\t') {
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    const std::size_t last = result.rfind('_');
    if (last != std::string::npos) {
        std::transform(result.begin() + static_cast<std::ptrdiff_t>(last), result.end(),
                       result.begin() + static_cast<std::ptrdiff_t>(last),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    return result;
}

}  // namespace

std::string PrivacyFilterSession::restore(std::string_view text, PrivacyRestorationMode mode,
                                          const std::set<PrivacyLabel>& allowingLabels) const {
    std::lock_guard lock(mutex_);
    std::string restored;
    std::size_t copied = 0;
    std::string remainder;  // the text outside the session's own placeholders
    for (const auto range : PrivacyPlaceholder::shapedRanges(text)) {
        const std::string_view token = text.substr(range.start, range.end - range.start);
        auto found = byPlaceholder_.find(token);
        if (found == byPlaceholder_.end() && mode == PrivacyRestorationMode::lenient) {
            found = byPlaceholder_.find(respacedAndRecased(token));
        }
        if (found == byPlaceholder_.end()) {
            if (mode == PrivacyRestorationMode::exact) {
                throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::placeholderContractViolated);
            }
            continue;
        }
        remainder.append(text.substr(copied, range.start - copied));
        restored.append(text.substr(copied, range.start - copied));
        restored += allowingLabels.contains(found->second.label) ? found->second.value : std::string(token);
        copied = range.end;
    }
    remainder.append(text.substr(copied));
    restored.append(text.substr(copied));
    if (mode == PrivacyRestorationMode::exact && remainder.find(nonce_) != std::string::npos) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::placeholderContractViolated);
    }
    return restored;
}

}  // namespace tandrel
