#include <gtest/gtest.h>

#include "TandrelCLI/UTF8Input.hpp"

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

}  // namespace
}  // namespace tandrel
