#include <gtest/gtest.h>

#include "TandrelApp/Transcription/FillerWordFilter.hpp"

namespace tandrel {
namespace {

TEST(FillerWordFilterTest, PassesTheExampleTable)
{
    const std::vector<std::pair<std::string, std::string>> examples{
        {"", ""},
        {"Um, I think, like, we should uh go", "I think, we should go"},
        {"so you know, it works", "So it works"},
        {"You Know, this", "This"},
        {"I like pizza", "I like pizza"},
        {"resort often", "Reten"},
        {"     ", ""},
        {"um\nuh", "Um\nuh"},
        {"UHH, yes", "UHH, yes"},
        // Beyond the table: a capital grows, tabs are trimmed but newlines are kept, and every
        // occurrence of a phrase goes.
        {"\tßig um", "SSig"},
        {"kind of sort of kind of fine\n", "Fine\n"},
        {"éclair hmm", "Éclair"},
    };
    for (const auto& [input, expected] : examples) {
        EXPECT_EQ(FillerWordFilter::apply(input), expected) << "input: '" << input << "'";
    }
}

}  // namespace
}  // namespace tandrel
