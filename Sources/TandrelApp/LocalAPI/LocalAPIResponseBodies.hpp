#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelApp/LocalAPI/LocalAPIContracts.hpp"
#include "TandrelCore/Foundation/Date.hpp"
#include "TandrelCore/LibraryRecords/DictationRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

// The JSON bodies of the local API, keys as clients see them (snake case; written sorted by the
// encoder). Absent optionals are left out.
nlohmann::json meetingSummaryJSON(const MeetingRecord& meeting);
nlohmann::json meetingDetailJSON(const MeetingRecord& meeting);
nlohmann::json dictationJSON(const DictationRecord& dictation);
// One search hit: where the query was found and the context around it.
nlohmann::json searchResultJSON(const MeetingRecord& meeting, std::string_view query);
nlohmann::json searchResultJSON(const DictationRecord& dictation, std::string_view query);
nlohmann::json modelsListJSON(const std::vector<LocalAPIServedModel>& models);
// "chatcmpl-" and a new upper-case UUID, one choice with the content, created at `now`.
nlohmann::json chatCompletionJSON(const std::string& model, const std::string& content, Date now);

// Search snippets; characters are user-perceived characters.
struct LocalAPISearchSnippet {
    LocalAPISearchSnippet() = delete;

    // The first occurrence of `query` in `text`, ignoring letter case and diacritics and
    // independent of any locale, as a half-open range of characters.
    struct Range {
        std::size_t start;
        std::size_t end;
    };
    static std::optional<Range> find(std::string_view query, std::string_view text);
    // Runs of white space and line breaks become one space; none is left at either end.
    static std::string flatten(std::string_view text);
    // Up to 60 characters either side of the range, flattened, with "…" where text was cut.
    static std::string snippet(Range around, std::string_view text);
};

}  // namespace tandrel
