#include <gtest/gtest.h>

#include "MeetingPolicyKit/Speakers/SpeakerRelabeler.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerText.hpp"

namespace tandrel {
namespace {

// "René" precomposed and with a combining acute accent are canonically equivalent.
const std::string composed = "Ren\u00e9";
const std::string decomposed = "Rene\u0301";

TEST(SpeakerText, CanonicalEquivalenceAndCaseFolding) {
    EXPECT_TRUE(SpeakerText::canonicallyEqual(composed, decomposed));
    EXPECT_TRUE(SpeakerText::equalIgnoringCase("REN\u00c9", decomposed));
    EXPECT_FALSE(SpeakerText::equalIgnoringCase("Rene", composed));
    EXPECT_EQ(SpeakerText::labelKey("  REN\u00c9 \n"), SpeakerText::labelKey(decomposed));
    EXPECT_TRUE(SpeakerText::canonicallyLess("Speaker 10", "Speaker 2"));
}

TEST(SpeakerText, TrimmingAndCounting) {
    EXPECT_EQ(SpeakerText::trimmed("\u00a0\t Ana\u2028\r\n"), "Ana");
    EXPECT_EQ(SpeakerText::trimmedHorizontalWhitespace("\u00a0\t Ana \n"), "Ana \n");
    EXPECT_EQ(SpeakerText::characterCount(decomposed), 4);
    EXPECT_EQ(SpeakerText::characterCount("a\r\nb"), 3);
    EXPECT_EQ(SpeakerText::wordsSplitAtWhitespace(" a\u3000b\n\nc "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SpeakerText, LabelRulesFollowTheseConventions) {
    // Name length counts user-perceived characters: 24 decomposed "é" are 48 characters.
    std::string name = "E";
    for (int index = 0; index < 47; ++index) {
        name += "e\u0301";
    }
    EXPECT_EQ(SpeakerRelabeler::nameWordCount(name), 1);
    EXPECT_EQ(SpeakerRelabeler::nameWordCount(name + "e"), 0);
    // Canonically equivalent labels are one label; the first spelling is kept.
    EXPECT_EQ(SpeakerRelabeler::speakerLabels(composed + " Lee: hi\n" + decomposed + " Lee: yes", {}),
              std::vector<std::string>{composed + " Lee"});
    EXPECT_EQ(SpeakerRelabeler::rename(decomposed + " Lee: hi", composed + " Lee", "Ana Lee"), "Ana Lee: hi");
}

}  // namespace
}  // namespace tandrel
