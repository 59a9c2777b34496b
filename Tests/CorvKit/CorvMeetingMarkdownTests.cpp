#include <gtest/gtest.h>

#include "CorvKit/CorvMarkdownModels.hpp"
#include "CorvKit/CorvMeetingMarkdown.hpp"

namespace tandrel {
namespace {

namespace Markdown = CorvMeetingMarkdown;

std::string joinedPieces(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string joined;
    for (const auto& piece : pieces) {
        joined += (joined.empty() ? "" : std::string(separator)) + piece;
    }
    return joined;
}

TEST(CorvMeetingMarkdown, TimestampsDropTheFractionAndNeverGoNegative) {
    const std::pair<double, const char*> cases[] = {{0, "00:00:00"},        {59.9, "00:00:59"},   {61, "00:01:01"},
                                                    {3599.999, "00:59:59"}, {3600, "01:00:00"},   {3725.4, "01:02:05"},
                                                    {360000, "100:00:00"},  {-5, "00:00:00"},     {std::nan(""), "00:00:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(Markdown::timestamp(seconds), text) << seconds;
    }
}

TEST(CorvMeetingMarkdown, LaysOutTitleNotesAndTranscript) {
    const std::vector<Markdown::Turn> turns{{65, "Alice", "Hi"}, {70, "", "Yes"}};
    EXPECT_EQ(Markdown::block(turns[0]), "## [00:01:05] Alice\n\nHi");
    EXPECT_EQ(Markdown::transcriptDocument(turns), "## [00:01:05] Alice\n\nHi\n\n## [00:01:10] \n\nYes");
    EXPECT_EQ(Markdown::transcriptDocument({}), "");
    struct Case {
        std::string title;
        std::optional<std::string> notes;
        std::vector<Markdown::Turn> turns;
        std::optional<std::string> transcript;
        std::string document;
    };
    const Case cases[] = {
        {"Standup", std::nullopt, {}, std::nullopt, "# Standup"},
        {"", "Notes", {}, std::nullopt, "Notes"},
        {"T", "N", {turns[0]}, "ignored", "# T\n\nN\n\n# Transcript\n\n## [00:01:05] Alice\n\nHi"},
        {"T", "", {}, "", "# T"},
        {"T", " ", {}, "Said", "# T\n\n \n\n# Transcript\n\nSaid"},
        {"", std::nullopt, {}, std::nullopt, ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Markdown::meetingDocument(item.title, item.notes, item.turns, item.transcript), item.document);
    }
}

TEST(CorvMeetingMarkdown, MeasuresTheRequestBody) {
    EXPECT_EQ(Markdown::encodedContentSize(""), 14u);
    EXPECT_EQ(Markdown::encodedContentSize("a/b"), 17u);
    EXPECT_EQ(Markdown::encodedContentSize("\"\n"), 18u);
    EXPECT_EQ(Markdown::encodedContentSize("\xC3\xA9"), 16u);
}

TEST(CorvMeetingMarkdown, SmallDocumentsStayWholeAndTheBudgetHasAFloor) {
    EXPECT_TRUE(Markdown::appendChunks("", 2000, 1500).empty());
    EXPECT_EQ(Markdown::appendChunks("# Short", CorvMarkdownLimits::maxJSONBodyBytes, 1024), std::vector<std::string>{"# Short"});
    // 2000 − 1500 is under the floor: pieces of up to 1024 bytes of body.
    const std::string document = std::string(900, 'a') + "\n\n" + std::string(900, 'b');
    const auto pieces = Markdown::appendChunks(document, 2000, 1500);
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string(900, 'a'), "\n\n" + std::string(900, 'b')}));
}

TEST(CorvMeetingMarkdown, PacksWholeSectionsThenParagraphsThenCharacters) {
    // Sections of about 300 bytes: three fit one 1024-byte piece, and none is ever cut.
    std::string document = "Intro";
    for (int section = 0; section < 7; ++section) {
        document += "\n\n## Section " + std::to_string(section) + "\n\n" + std::string(280, static_cast<char>('a' + section));
    }
    const auto pieces = Markdown::appendChunks(document, 1024, 0);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[0].starts_with("Intro\n\n## Section 0"));
    EXPECT_TRUE(pieces[1].starts_with("\n\n## Section 3"));
    EXPECT_TRUE(pieces[2].starts_with("\n\n## Section 6"));
    EXPECT_EQ(joinedPieces(pieces, ""), document);

    // One oversized paragraph of combining sequences: cut only between whole characters.
    std::string accented;
    for (int character = 0; character < 1500; ++character) {
        accented += "e\xCC\x81";  // e and a combining acute accent: one character, three bytes
    }
    const auto cut = Markdown::appendChunks("## Heading\n\n" + accented, 1024, 0);
    ASSERT_GE(cut.size(), 4u);
    EXPECT_EQ(cut[0], "## Heading");
    // The paragraph's first piece carries the separator before it; the rest join directly.
    EXPECT_TRUE(cut[1].starts_with("\n\ne\xCC\x81"));
    std::string rejoined;
    for (std::size_t index = 1; index < cut.size(); ++index) {
        EXPECT_LE(Markdown::encodedContentSize(cut[index]), 1024u);
        EXPECT_TRUE(index == 1 || cut[index].starts_with("e\xCC\x81")) << index;
        rejoined += cut[index];
    }
    EXPECT_EQ(rejoined, "\n\n" + accented);
}

TEST(CorvMeetingMarkdown, ACharacterTooLargeForTheBudgetIsAPieceOfItsOwn) {
    std::string cluster = "a";
    for (int mark = 0; mark < 600; ++mark) {
        cluster += "\xCC\x81";
    }
    const auto pieces = Markdown::appendChunks(cluster + "b", 1024, 0);
    EXPECT_EQ(pieces, (std::vector<std::string>{cluster, "b"}));
}

TEST(CorvMeetingMarkdown, AThreeMegabyteTranscriptComesBackWholeFromItsPieces) {
    std::string transcript;
    while (transcript.size() < 3 * 1024 * 1024) {
        transcript += "Speaker said something rather long about the quarterly numbers. ";
    }
    const std::string document = Markdown::meetingDocument("Review", "Notes", {}, transcript);
    const auto pieces = Markdown::appendChunks(document, CorvMarkdownLimits::maxJSONBodyBytes, 1024);
    ASSERT_GE(pieces.size(), 3u);
    for (const auto& piece : pieces) {
        EXPECT_LE(Markdown::encodedContentSize(piece), CorvMarkdownLimits::maxJSONBodyBytes - 1024);
    }
    // Appended in order, the pieces are the document: the cut before the transcript keeps its
    // separator in the piece after it, and the paragraph cut by characters joins directly.
    EXPECT_EQ(pieces[0], "# Review\n\nNotes\n\n# Transcript");
    EXPECT_EQ(joinedPieces(pieces, ""), document);
}

}  // namespace
}  // namespace tandrel
