#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelApp/AudioCapture/AudioSampleStats.hpp"

namespace tandrel {
namespace {

TEST(AudioSampleStats, AccumulatesCountsZerosEnergyAndPeak) {
    EXPECT_EQ(AudioSampleStats{}.snapshot(), (AudioSampleStatsSnapshot{0, 0, 0, 0}));

    AudioSampleStats ints;
    const std::vector<std::int16_t> samples{0, 16384, -32768};
    ints.addInt16(samples);
    EXPECT_EQ(ints.sampleCount, 3);
    EXPECT_EQ(ints.zeroSampleCount, 1);
    EXPECT_EQ(ints.sumSquares, 1.25);
    EXPECT_EQ(ints.peak, 1.0);
    EXPECT_EQ(ints.snapshot().rms, 0.6454972243679028);

    AudioSampleStats top;
    top.addInt16(std::vector<std::int16_t>{32767});
    EXPECT_EQ(top.peak, 0.999969482421875);

    AudioSampleStats floats;
    floats.addFloats(std::vector<float>{-0.0F, 1.5F});
    EXPECT_EQ(floats.zeroSampleCount, 1) << "negative zero is a zero sample";
    EXPECT_EQ(floats.peak, 1.5) << "beyond full scale is not clamped";

    floats.addFloats({});
    EXPECT_EQ(floats.sampleCount, 2);
}

TEST(AudioSampleStats, NotANumberPoisonsEnergyButNotPeak) {
    AudioSampleStats stats;
    stats.addFloats(std::vector<float>{0.5F, std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(stats.sampleCount, 2);
    EXPECT_EQ(stats.peak, 0.5);
    EXPECT_TRUE(std::isnan(stats.sumSquares));
    EXPECT_TRUE(std::isnan(stats.snapshot().rms));
}

TEST(AudioSampleStats, SnapshotRoundTripsThroughItsKeys) {
    const AudioSampleStatsSnapshot snapshot{10, 2, 0.25, 0.75};
    const nlohmann::json json = snapshot;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"sampleCount":10,"zeroSampleCount":2,"rms":0.25,"peak":0.75})"));
    EXPECT_EQ(json.get<AudioSampleStatsSnapshot>(), snapshot);
}

}  // namespace
}  // namespace tandrel
