#include <gtest/gtest.h>

#include <sstream>

#include "Concurrency/Error.hpp"
#include "TandrelCLI/UTF8Input.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {
namespace {

TEST(UTF8Input, ReplacesEachIllFormedSequenceAndKeepsTheRest) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"plain \xC3\xA9 text\n", "plain \xC3\xA9 text\n"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"cut \xE2\x9C", "cut \xEF\xBF\xBD"},
        {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(decodedUTF8ReplacingInvalid(bytes), text);
    }
}

TEST(UTF8Input, ReadsNoMoreThanOneByteBeyondItsLimit) {
    struct Case {
        std::string input;
        std::size_t limit;
        std::string read;
    };
    for (const Case& c : {Case{"", 4, ""}, Case{"abcd", 4, "abcd"}, Case{"abcdefgh", 4, "abcde"},
                          Case{std::string(200000, 'x'), 150000, std::string(150001, 'x')},
                          Case{"abc", unboundedInput, "abc"}}) {
        std::istringstream input(c.input);
        EXPECT_EQ(readAtMost(input, c.limit), c.read) << c.limit;
    }
}

TEST(UTF8Input, StandardInputFollowsTheFileRuleWithinTheLimit) {
    std::istringstream valid("caf\xC3\xA9");
    EXPECT_EQ(readUTF8StandardInput(valid, 100), "caf\xC3\xA9");
    std::istringstream invalid("caf\xE9");
    try {
        readUTF8StandardInput(invalid, 100);
        ADD_FAILURE() << "read invalid UTF-8";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "Standard input couldn\xE2\x80\x99t be read because the text is not UTF-8.");
    }
    // Over the limit the size decides, even when the cut falls inside a character.
    std::istringstream cut("ab\xC3\xA9");
    EXPECT_EQ(readUTF8StandardInput(cut, 2), "ab\xC3");
}

}  // namespace
}  // namespace tandrel
