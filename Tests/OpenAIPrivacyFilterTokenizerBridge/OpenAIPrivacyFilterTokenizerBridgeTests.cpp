#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OpenAIPrivacyFilterTokenizerBridge/OpenAIPrivacyFilterTokenizerBridge.hpp"

namespace tandrel::opf {
namespace {

TokenizerError::Code loadFailure(const std::filesystem::path& path) {
    try {
        Tokenizer::load(path);
    } catch (const TokenizerError& error) {
        return error.errorCode();
    }
    ADD_FAILURE() << "loaded " << path;
    return TokenizerError::Code::tokenizeFailed;
}

TEST(OpenAIPrivacyFilterTokenizer, RefusesLibrariesItCannotUse) {
    EXPECT_EQ(loadFailure("/nonexistent/libtandrel_opf_tokenizer.so"), TokenizerError::Code::libraryNotLoadable);
    EXPECT_EQ(loadFailure(OTHER_ABI_TOKENIZER), TokenizerError::Code::abiMismatch);
    // A loadable library without the entry points (the C library itself).
    EXPECT_EQ(loadFailure("libm.so.6"), TokenizerError::Code::libraryNotLoadable);
    try {
        Tokenizer::load(OTHER_ABI_TOKENIZER);
    } catch (const TokenizerError& error) {
        EXPECT_NE(std::string(error.what()).find("ABI version 2; version 1 is required"), std::string::npos) << error.what();
    }
}

TEST(OpenAIPrivacyFilterTokenizer, GivesIdsWithTheByteRangesOfTheText) {
    const auto tokenizer = Tokenizer::load(STAND_IN_TOKENIZER);
    const std::string text = "Hi  Alice Johnson, caf\xC3\xA9";
    const auto tokens = tokenizer->tokenize(text);
    ASSERT_EQ(tokens.size(), 5u);
    const std::string expected[] = {"Hi", "Alice", "Johnson", ",", "caf\xC3\xA9"};
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(text.substr(tokens[i].start, tokens[i].end - tokens[i].start), expected[i]);
    }
    EXPECT_EQ(tokens[1].id, 1);
    EXPECT_EQ(tokens[2].id, 2);
    EXPECT_TRUE(tokenizer->tokenize("").empty());

    try {
        tokenizer->tokenize("this FAIL word");
        ADD_FAILURE() << "a refused text was tokenized";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.errorCode(), TokenizerError::Code::tokenizeFailed);
    }
}

}  // namespace
}  // namespace tandrel::opf
