#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The Markdown document of one meeting in the knowledge base, and its cutting into pieces that
// each fit one write request of the server.
namespace CorvMeetingMarkdown {

struct Turn {
    double offset = 0;  // seconds from the meeting's start
    std::string speaker;
    std::string text;
    bool operator==(const Turn&) const = default;
};

// "HH:MM:SS" of whole seconds (fraction dropped, negative and non-finite as 0); hours uncapped.
std::string timestamp(double seconds);
// "## [HH:MM:SS] speaker", an empty line, the text.
std::string block(const Turn& turn);
// The turns' blocks separated by empty lines.
std::string transcriptDocument(const std::vector<Turn>& turns);
// "# title", the notes, "# Transcript" and the turns (or else the transcript text), each part
// present only when not empty, separated by empty lines.
std::string meetingDocument(const std::string& title, const std::optional<std::string>& notesMarkdown, const std::vector<Turn>& turns,
                            const std::optional<std::string>& transcriptMarkdown);

// Bytes of the write request body {"content": text} as the client sends it.
std::size_t encodedContentSize(std::string_view text);
// The document in pieces of at most max − allowance bytes (never under 1024) of request body:
// whole "## " sections where they fit, else paragraphs, else runs of whole user-perceived
// characters. A piece after a cut between paragraphs begins with the separator, so appending the
// pieces in order rebuilds the document exactly. The empty document gives no piece.
std::vector<std::string> appendChunks(const std::string& document, std::size_t maxBodyBytes, std::size_t bodyOverheadAllowance);

}  // namespace CorvMeetingMarkdown

}  // namespace tandrel
