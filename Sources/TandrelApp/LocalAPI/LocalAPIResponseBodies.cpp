#include "TandrelApp/LocalAPI/LocalAPIResponseBodies.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/RawValueEnumeration.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"

namespace tandrel {

namespace {

constexpr std::size_t snippetContext = 60;
constexpr std::size_t previewCharacters = 120;
const std::string ellipsis = "\u2026";

// The text cut into user-perceived characters.
std::vector<icu::UnicodeString> characters(std::string_view text) {
    const icu::UnicodeString unicode = icuString(text);
    std::vector<icu::UnicodeString> pieces;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (int32_t index = 0; index < unicode.length();) {
            const int32_t next = unicode.moveIndex32(index, 1);
            pieces.emplace_back(unicode, index, next - index);
            index = next;
        }
        return pieces;
    }
    iterator->setText(unicode);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        pieces.emplace_back(unicode, start, end - start);
    }
    return pieces;
}

// Case-folded with its combining marks removed: "É" and "e" fold alike.
icu::UnicodeString folded(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decomposition = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? decomposition->normalize(text, status) : text;
    if (U_FAILURE(status)) {
        decomposed = text;
    }
    icu::UnicodeString result;
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 codePoint = decomposed.char32At(index);
        if (u_charType(codePoint) != U_NON_SPACING_MARK) {
            result.append(codePoint);
        }
        index = decomposed.moveIndex32(index, 1);
    }
    return result.foldCase();
}

std::string join(const std::vector<icu::UnicodeString>& pieces, std::size_t start, std::size_t end) {
    icu::UnicodeString joined;
    for (std::size_t index = start; index < end; ++index) {
        joined.append(pieces[index]);
    }
    return utf8String(joined);
}

nlohmann::json meetingCommonJSON(const MeetingRecord& meeting) {
    nlohmann::json object = {
        {"id", meeting.id},
        {"title", meeting.title},
        {"start_time", meeting.startTime},
        {"duration_seconds", meeting.durationSeconds},
        {"word_count", meeting.wordCount},
        {"status", std::string(rawValue(meeting.status))},
        {"source", std::string(rawValue(meeting.source))},
    };
    if (meeting.folderID) {
        object["folder_id"] = *meeting.folderID;
    }
    if (meeting.calendarEventID) {
        object["calendar_event_id"] = *meeting.calendarEventID;
    }
    if (meeting.selectedTemplateName) {
        object["template_name"] = *meeting.selectedTemplateName;
    }
    return object;
}

}  // namespace

nlohmann::json meetingSummaryJSON(const MeetingRecord& meeting) {
    nlohmann::json object = meetingCommonJSON(meeting);
    object["has_notes"] = !meeting.formattedNotes.empty();
    object["has_transcript"] = !meeting.rawTranscript.empty();
    object["has_cleaned_transcript"] = meeting.cleanedTranscript && !meeting.cleanedTranscript->empty();
    return object;
}

nlohmann::json meetingDetailJSON(const MeetingRecord& meeting) {
    nlohmann::json object = meetingCommonJSON(meeting);
    object["notes"] = meeting.formattedNotes;
    object["manual_notes"] = meeting.manualNotes;
    object["transcript"] = meeting.rawTranscript;
    if (meeting.cleanedTranscript) {
        object["cleaned_transcript"] = *meeting.cleanedTranscript;
    }
    return object;
}

nlohmann::json dictationJSON(const DictationRecord& dictation) {
    return {{"id", dictation.id},           {"timestamp", dictation.timestamp},
            {"duration_seconds", dictation.durationSeconds}, {"text", dictation.rawText},
            {"word_count", dictation.wordCount}, {"app_context", dictation.appContext},
            {"source", dictation.source}};
}

nlohmann::json searchResultJSON(const MeetingRecord& meeting, std::string_view query) {
    nlohmann::json object = {{"type", "meeting"}, {"id", meeting.id}, {"title", meeting.title},
                             {"date", meeting.startTime}, {"matched_field", "meeting"}, {"snippet", ""}};
    const std::string cleaned = meeting.cleanedTranscript.value_or("");
    const std::pair<const char*, const std::string*> candidates[] = {
        {"title", &meeting.title},
        {"cleaned_transcript", &cleaned},
        {"transcript", &meeting.rawTranscript},
        {"notes", &meeting.formattedNotes},
        {"manual_notes", &meeting.manualNotes},
    };
    for (const auto& [field, text] : candidates) {
        if (text->empty()) {
            continue;
        }
        if (const auto range = LocalAPISearchSnippet::find(query, *text)) {
            object["matched_field"] = field;
            object["snippet"] = LocalAPISearchSnippet::snippet(*range, *text);
            break;
        }
    }
    return object;
}

nlohmann::json searchResultJSON(const DictationRecord& dictation, std::string_view query) {
    nlohmann::json object = {{"type", "dictation"}, {"id", dictation.id}, {"date", dictation.timestamp}};
    std::optional<LocalAPISearchSnippet::Range> range;
    if (!dictation.rawText.empty() && (range = LocalAPISearchSnippet::find(query, dictation.rawText))) {
        object["matched_field"] = "text";
        object["snippet"] = LocalAPISearchSnippet::snippet(*range, dictation.rawText);
    } else if (!dictation.appContext.empty() && (range = LocalAPISearchSnippet::find(query, dictation.appContext))) {
        object["matched_field"] = "app_context";
        object["snippet"] = LocalAPISearchSnippet::snippet(*range, dictation.appContext);
    } else {
        // The library matched elsewhere (a computer-use trace): a preview of the text.
        const std::string flat = LocalAPISearchSnippet::flatten(dictation.rawText);
        const std::vector<icu::UnicodeString> pieces = characters(flat);
        object["matched_field"] = "text";
        object["snippet"] = pieces.size() > previewCharacters ? join(pieces, 0, previewCharacters) + ellipsis : flat;
    }
    return object;
}

nlohmann::json modelsListJSON(const std::vector<LocalAPIServedModel>& models) {
    nlohmann::json data = nlohmann::json::array();
    for (const LocalAPIServedModel& model : models) {
        data.push_back({{"id", model.id},
                        {"object", "model"},
                        {"owned_by", "tandrel"},
                        {"label", model.label},
                        {"context_tokens", model.contextTokens}});
    }
    return {{"object", "list"}, {"data", std::move(data)}};
}

nlohmann::json chatCompletionJSON(const std::string& model, const std::string& content, Date now) {
    const nlohmann::json choice = {{"index", 0},
                                   {"message", {{"role", "assistant"}, {"content", content}}},
                                   {"finish_reason", "stop"}};
    return {{"id", "chatcmpl-" + newUUIDText()},
            {"object", "chat.completion"},
            {"created", static_cast<std::int64_t>(std::floor(secondsSince1970(now)))},
            {"model", model},
            {"choices", nlohmann::json::array({choice})}};
}

std::optional<LocalAPISearchSnippet::Range> LocalAPISearchSnippet::find(std::string_view query, std::string_view text) {
    const icu::UnicodeString needle = folded(icuString(query));
    if (needle.isEmpty()) {
        return std::nullopt;
    }
    const std::vector<icu::UnicodeString> pieces = characters(text);
    icu::UnicodeString haystack;
    std::vector<int32_t> starts;
    starts.reserve(pieces.size());
    for (const icu::UnicodeString& piece : pieces) {
        starts.push_back(haystack.length());
        haystack.append(folded(piece));
    }
    const int32_t found = haystack.indexOf(needle);
    if (found < 0) {
        return std::nullopt;
    }
    const int32_t last = found + needle.length() - 1;
    const auto characterAt = [&](int32_t offset) {
        return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1);
    };
    return Range{characterAt(found), characterAt(last) + 1};
}

std::string LocalAPISearchSnippet::flatten(std::string_view text) {
    const icu::UnicodeString unicode = icuString(text);
    icu::UnicodeString result;
    bool pendingSpace = false;
    for (int32_t index = 0; index < unicode.length(); index = unicode.moveIndex32(index, 1)) {
        const UChar32 codePoint = unicode.char32At(index);
        if (u_isUWhiteSpace(codePoint)) {
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result.append(static_cast<UChar>(' '));
            pendingSpace = false;
        }
        result.append(codePoint);
    }
    return utf8String(result);
}

std::string LocalAPISearchSnippet::snippet(Range around, std::string_view text) {
    const std::vector<icu::UnicodeString> pieces = characters(text);
    const std::size_t start = around.start > snippetContext ? around.start - snippetContext : 0;
    const std::size_t end = std::min(pieces.size(), around.end + snippetContext);
    std::string result = flatten(join(pieces, start, end));
    if (start > 0) {
        result = ellipsis + result;
    }
    if (end < pieces.size()) {
        result += ellipsis;
    }
    return result;
}

}  // namespace tandrel
