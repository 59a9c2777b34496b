#include "CorvKit/CorvMeetingMarkdown.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvMarkdownModels.hpp"
#include "TandrelCore/Foundation/ICUGraphemes.hpp"

namespace tandrel {

namespace {

constexpr std::string_view kParagraphSeparator = "\n\n";
constexpr std::size_t kSmallestChunkBudget = 1024;

std::string joinMarkdownParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (&part != &parts.front()) {
            joined += kParagraphSeparator;
        }
        joined += part;
    }
    return joined;
}

// The UTF-8 byte offsets where the text's user-perceived characters end.
std::vector<std::size_t> graphemeByteEnds(std::string_view text) {
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::vector<std::size_t> ends;
    std::size_t bytes = 0;
    std::int32_t start = 0;
    for (const std::int32_t end : graphemeEnds(unicode)) {
        std::string cluster;
        unicode.tempSubStringBetween(start, end).toUTF8String(cluster);
        bytes += cluster.size();
        ends.push_back(bytes);
        start = end;
    }
    // Bytes that are not UTF-8 come back replaced: keep the cut points inside the real text.
    for (auto& end : ends) {
        end = std::min(end, text.size());
    }
    if (ends.empty() || ends.back() != text.size()) {
        ends.push_back(text.size());
    }
    return ends;
}

// Runs of whole characters, each as long as fits the budget; a character that does not fit
// alone is a piece of its own, so that the cutting always ends.
std::vector<std::string> hardSplitMarkdown(std::string_view text, std::size_t budget) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::vector<std::size_t> ends = graphemeByteEnds(text);
        std::size_t low = 0;
        std::size_t high = ends.size();
        while (low < high) {
            const std::size_t mid = low + (high - low + 1) / 2;
            if (CorvMeetingMarkdown::encodedContentSize(text.substr(0, ends[mid - 1])) <= budget) {
                low = mid;
            } else {
                high = mid - 1;
            }
        }
        const std::size_t taken = ends[std::max<std::size_t>(low, 1) - 1];
        pieces.emplace_back(text.substr(0, taken));
        text.remove_prefix(taken);
    }
    return pieces;
}

std::vector<std::string> splitParagraphs(const std::string& document) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    for (std::size_t found = document.find(kParagraphSeparator); found != std::string::npos;
         found = document.find(kParagraphSeparator, start)) {
        paragraphs.push_back(document.substr(start, found - start));
        start = found + kParagraphSeparator.size();
    }
    paragraphs.push_back(document.substr(start));
    return paragraphs;
}

}  // namespace

std::string CorvMeetingMarkdown::timestamp(double seconds) {
    long long whole = 0;
    if (std::isfinite(seconds) && seconds > 0) {
        whole = seconds >= static_cast<double>(std::numeric_limits<long long>::max()) ? std::numeric_limits<long long>::max()
                                                                                      : static_cast<long long>(seconds);
    }
    const long long hours = whole / 3600;
    const long long minutes = (whole - hours * 3600) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, whole % 60);
    return text;
}

std::string CorvMeetingMarkdown::block(const Turn& turn) {
    return "## [" + timestamp(turn.offset) + "] " + turn.speaker + std::string(kParagraphSeparator) + turn.text;
}

std::string CorvMeetingMarkdown::transcriptDocument(const std::vector<Turn>& turns) {
    std::vector<std::string> blocks;
    blocks.reserve(turns.size());
    for (const auto& turn : turns) {
        blocks.push_back(block(turn));
    }
    return joinMarkdownParts(blocks);
}

std::string CorvMeetingMarkdown::meetingDocument(const std::string& title, const std::optional<std::string>& notesMarkdown,
                                                 const std::vector<Turn>& turns, const std::optional<std::string>& transcriptMarkdown) {
    std::vector<std::string> parts;
    if (!title.empty()) {
        parts.push_back("# " + title);
    }
    if (notesMarkdown && !notesMarkdown->empty()) {
        parts.push_back(*notesMarkdown);
    }
    if (!turns.empty()) {
        parts.emplace_back("# Transcript");
        parts.push_back(transcriptDocument(turns));
    } else if (transcriptMarkdown && !transcriptMarkdown->empty()) {
        parts.emplace_back("# Transcript");
        parts.push_back(*transcriptMarkdown);
    }
    return joinMarkdownParts(parts);
}

std::size_t CorvMeetingMarkdown::encodedContentSize(std::string_view text) {
    try {
        return corvJSONText(CorvMarkdownContent{std::string(text)}.toJSON()).size();
    } catch (const std::exception&) {
        return text.size() * 2;
    }
}

std::vector<std::string> CorvMeetingMarkdown::appendChunks(const std::string& document, std::size_t maxBodyBytes,
                                                           std::size_t bodyOverheadAllowance) {
    const std::size_t budget =
        maxBodyBytes > bodyOverheadAllowance + kSmallestChunkBudget ? maxBodyBytes - bodyOverheadAllowance : kSmallestChunkBudget;
    if (encodedContentSize(document) <= budget) {
        return document.empty() ? std::vector<std::string>{} : std::vector<std::string>{document};
    }
    std::vector<std::vector<std::string>> sections;
    for (auto& paragraph : splitParagraphs(document)) {
        if (sections.empty() || paragraph.starts_with("## ")) {
            sections.emplace_back();
        }
        sections.back().push_back(std::move(paragraph));
    }
    // JSON escapes each character on its own, so the body size of joined texts is the sum of
    // their contents' sizes: measured once per paragraph, not once per growing candidate.
    const std::size_t emptyBody = encodedContentSize("");
    const std::size_t separatorSize = encodedContentSize(kParagraphSeparator) - emptyBody;
    // The server appends a piece as it is, so a piece that begins where the document was cut
    // between paragraphs carries the separator that stood there: the pieces joined without
    // anything between them are the document. Packing leaves room for that separator.
    const std::size_t packingBudget = budget - separatorSize;
    const auto joinedSize = [&](std::size_t currentSize, bool currentEmpty, std::size_t nextSize) {
        return currentEmpty ? nextSize : currentSize + separatorSize + nextSize - emptyBody;
    };
    struct Piece {
        std::string text;
        bool followsParagraphCut;
    };
    std::vector<Piece> pieces;
    std::string current;
    std::size_t currentSize = emptyBody;
    // An empty paragraph is a part too: the separators around it belong to the document.
    bool currentHasParts = false;
    const auto finishCurrent = [&] {
        if (currentHasParts) {
            pieces.push_back({std::exchange(current, {}), true});
        }
        currentHasParts = false;
        currentSize = emptyBody;
    };
    const auto append = [&](const std::string& text, std::size_t size) {
        currentSize = joinedSize(currentSize, !currentHasParts, size);
        if (currentHasParts) {
            current += kParagraphSeparator;
        }
        current += text;
        currentHasParts = true;
    };
    for (const auto& section : sections) {
        const std::string sectionText = joinMarkdownParts(section);
        const std::size_t sectionSize = encodedContentSize(sectionText);
        if (sectionSize <= packingBudget) {
            if (joinedSize(currentSize, !currentHasParts, sectionSize) > packingBudget) {
                finishCurrent();
            }
            append(sectionText, sectionSize);
            continue;
        }
        for (const auto& paragraph : section) {
            const std::size_t paragraphSize = encodedContentSize(paragraph);
            if (joinedSize(currentSize, !currentHasParts, paragraphSize) <= packingBudget) {
                append(paragraph, paragraphSize);
                continue;
            }
            finishCurrent();
            if (paragraphSize <= packingBudget) {
                append(paragraph, paragraphSize);
            } else {
                bool first = true;
                for (auto& piece : hardSplitMarkdown(paragraph, packingBudget)) {
                    pieces.push_back({std::move(piece), std::exchange(first, false)});
                }
            }
        }
    }
    finishCurrent();
    std::vector<std::string> texts;
    texts.reserve(pieces.size());
    for (auto& piece : pieces) {
        texts.push_back(!texts.empty() && piece.followsParagraphCut ? std::string(kParagraphSeparator) + piece.text : std::move(piece.text));
    }
    return texts;
}

}  // namespace tandrel
