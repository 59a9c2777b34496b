#include "TandrelApp/MeetingSession/MeetingSpeakerProfiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"

namespace tandrel {
namespace {

SpeakerProfileRecord profile(std::string id, bool owner, std::vector<float> embedding, std::optional<std::int64_t> alias) {
    SpeakerProfileRecord record{};
    record.id = std::move(id);
    record.name = owner ? std::optional<std::string>("Me") : std::nullopt;
    record.isOwner = owner;
    record.embeddingDim = static_cast<std::int32_t>(embedding.size());
    record.embeddingBase64 = SpeakerEmbeddingCodec::encode(embedding);
    record.aliasOrdinal = alias;
    return record;
}

TEST(MeetingSpeakerProfiles, ConvertsEveryProfileWithItsAliasLetters) {
    const auto profiles = knownSpeakerProfiles(
        {profile("owner", true, {0.5f, -0.25f}, std::nullopt), profile("g1", false, {1, 2}, 0), profile("g2", false, {3, 4}, 27)}, true);
    ASSERT_TRUE(profiles.has_value());
    ASSERT_EQ(profiles->size(), 3u);
    EXPECT_EQ((*profiles)[0], (KnownSpeakerProfile{"owner", "Me", {0.5f, -0.25f}, true, std::nullopt}));
    EXPECT_EQ((*profiles)[1].stableAlias, "A");
    EXPECT_EQ((*profiles)[2].stableAlias, "AB");
    EXPECT_EQ((*profiles)[2].embedding, (std::vector<float>{3, 4}));
    EXPECT_EQ(knownSpeakerProfiles({}, true), std::vector<KnownSpeakerProfile>{});
    EXPECT_EQ(knownSpeakerProfiles({profile("owner", true, {1}, std::nullopt)}, false), std::vector<KnownSpeakerProfile>{});
}

TEST(MeetingSpeakerProfiles, OneDamagedProfileSpoilsTheWholeSet) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SpeakerProfileRecord notBase64 = profile("bad", false, {1, 2}, 1);
    notBase64.embeddingBase64 = "***";
    SpeakerProfileRecord wrongDimension = profile("bad", false, {1, 2}, 1);
    wrongDimension.embeddingDim = 3;
    struct Case {
        const char* name;
        SpeakerProfileRecord damaged;
    };
    for (const Case& item : std::vector<Case>{{"not base64", notBase64},
                                              {"wrong dimension", wrongDimension},
                                              {"empty", profile("bad", false, {}, 1)},
                                              {"all zero", profile("bad", false, {0, 0, 0}, 1)},
                                              {"not a number", profile("bad", false, {1, nan}, 1)},
                                              {"infinite", profile("bad", false, {1, std::numeric_limits<float>::infinity()}, 1)},
                                              {"guest without alias", profile("bad", false, {1, 2}, std::nullopt)},
                                              {"negative alias", profile("bad", false, {1, 2}, -1)}}) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(knownSpeakerProfiles({profile("good", false, {1, 2}, 0), item.damaged}, true), std::nullopt);
    }
    // Left out, a damaged owner spoils nothing.
    EXPECT_EQ(knownSpeakerProfiles({profile("owner", true, {0, 0}, std::nullopt), profile("good", false, {1, 2}, 0)}, false)->size(), 1u);
    EXPECT_EQ(knownSpeakerProfiles({profile("owner", true, {0, 0}, std::nullopt)}, true), std::nullopt);
}

}  // namespace
}  // namespace tandrel
