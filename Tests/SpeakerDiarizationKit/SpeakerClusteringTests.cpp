#include <gtest/gtest.h>

#include "SpeakerDiarizationKit/SpeakerClustering.hpp"

namespace tandrel {
namespace {

using Embeddings = std::vector<std::vector<float>>;

TEST(SpeakerClustering, JoinsNearEmbeddingsAndNumbersClustersByFirstMember) {
    struct Case {
        const char* name;
        Embeddings embeddings;
        SpeakerClustering::Settings settings;
        std::vector<int> expected;
    };
    const Embeddings twoVoices{{0, 1}, {1, 0.1f}, {0.1f, 1}, {1, 0}, {0.05f, 2}};
    const std::vector<Case> cases{
        {"two directions, whatever the lengths", twoVoices, {}, {0, 1, 0, 1, 0}},
        {"a speaker limit merges past the threshold", twoVoices, {0.7, 1, 1}, {0, 0, 0, 0, 0}},
        {"a limit above the clusters found changes nothing", twoVoices, {0.7, 5, 1}, {0, 1, 0, 1, 0}},
        {"a tight threshold keeps every direction apart", {{1, 0}, {0.9f, 0.45f}, {0, 1}}, {0.01, std::nullopt, 1}, {0, 1, 2}},
        // The lone embedding between the voices would be a third speaker; it joins the nearer one.
        {"a small cluster joins the nearest large one", {{1, 0}, {1, 0.05f}, {0.6f, 0.8f}, {0, 1}, {0.05f, 1}},
         {0.1, std::nullopt, 2}, {0, 0, 1, 1, 1}},
        {"one embedding", {{3, 4}}, {}, {0}},
        {"none", {}, {}, {}},
        {"a zero embedding is near nothing", {{1, 0}, {0, 0}, {1, 0.01f}}, {}, {0, 1, 0}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SpeakerClustering::cluster(test.embeddings, test.settings), test.expected);
    }
}

TEST(SpeakerClustering, CosineDistanceIgnoresLength) {
    EXPECT_NEAR(SpeakerClustering::cosineDistance({1, 0}, {5, 0}), 0, 1e-12);
    EXPECT_NEAR(SpeakerClustering::cosineDistance({1, 0}, {0, 2}), 1, 1e-12);
    EXPECT_NEAR(SpeakerClustering::cosineDistance({1, 0}, {-1, 0}), 2, 1e-12);
    EXPECT_EQ(SpeakerClustering::cosineDistance({0, 0}, {1, 0}), 1);
}

}  // namespace
}  // namespace tandrel
