#include <gtest/gtest.h>

#include "TandrelCLI/CLIError.hpp"

namespace tandrel {
namespace {

TEST(CLIError, DescribesItselfAsItsCaseWithTheQuotedMessageAndHint) {
    EXPECT_EQ(CLIError::databaseUnavailable(
                  "No Velloro database exists at the resolved path.",
                  "Launch Velloro once or pass --db-path/--support-dir to point at the correct data directory.")
                  .description(),
              "databaseUnavailable(\"No Velloro database exists at the resolved path.\", fix: Optional(\"Launch "
              "Velloro once or pass --db-path/--support-dir to point at the correct data directory.\"))");
    EXPECT_EQ(CLIError::databaseError("The meeting was updated but could not be reloaded.", std::nullopt).description(),
              "databaseError(\"The meeting was updated but could not be reloaded.\", fix: nil)");
    EXPECT_EQ(CLIError::notFound("a", "b").kind(), CLIError::Kind::notFound);
    EXPECT_EQ(CLIError::invalidInput("a", std::nullopt).description(), "invalidInput(\"a\", fix: nil)");
}

TEST(CLIError, QuotesTextWithDebugEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain", "\"plain\""},
        {"back\\slash \"double\" 'single'", "\"back\\\\slash \\\"double\\\" \\'single\\'\""},
        {"tab\tnew\nreturn\r", "\"tab\\tnew\\nreturn\\r\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"bell\x07 esc\x1b del\x7f", "\"bell\\u{07} esc\\u{1b} del\\u{7f}\""},
        {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(quotedDebugText(text), quoted);
    }
}

}  // namespace
}  // namespace tandrel
