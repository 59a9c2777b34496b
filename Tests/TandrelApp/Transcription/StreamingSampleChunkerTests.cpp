// Cutting live samples into the streaming transcriber's chunks and padding the tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "TandrelApp/Transcription/NemotronStreamingTranscriber.hpp"
#include "TandrelApp/Transcription/StreamingSampleChunker.hpp"

namespace tandrel {
namespace {

constexpr std::size_t kChunk = NemotronStreamingTranscriber::chunkSamples;

std::vector<float> ramp(std::size_t count, float first = 0)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), first);
    return samples;
}

TEST(StreamingSampleChunker, CutsWholeChunksAndKeepsTheRest)
{
    struct Case {
        std::vector<std::size_t> buffers;
        std::size_t chunks;
        std::size_t left;
    };
    const Case cases[] = {
        {{kChunk}, 1, 0},
        {{20000}, 2, 2080},
        {{100}, 0, 100},
        {{0}, 0, 0},
        {{kChunk - 1, 1}, 1, 0},
        {{5000, 5000, 5000, 5000}, 2, 2080},
    };
    for (const Case& c : cases) {
        StreamingSampleChunker chunker(kChunk);
        std::vector<std::vector<float>> chunks;
        float next = 0;
        for (const std::size_t size : c.buffers) {
            for (auto& chunk : chunker.append(ramp(size, next))) {
                chunks.push_back(std::move(chunk));
            }
            next += static_cast<float>(size);
        }
        ASSERT_EQ(chunks.size(), c.chunks) << c.buffers.size();
        EXPECT_EQ(chunker.bufferedSamples(), c.left);
        // Every chunk is full and the samples keep their arrival order across buffers.
        for (std::size_t index = 0; index < chunks.size(); ++index) {
            EXPECT_EQ(chunks[index], ramp(kChunk, static_cast<float>(index * kChunk)));
        }
    }
}

TEST(StreamingSampleChunker, PadsTheTailWithSilence)
{
    StreamingSampleChunker chunker(kChunk);
    EXPECT_TRUE(chunker.takePaddedTail().empty());
    ASSERT_EQ(chunker.append(ramp(kChunk + 100, 1)).size(), 1U);
    const std::vector<float> tail = chunker.takePaddedTail();
    ASSERT_EQ(tail.size(), kChunk);
    EXPECT_EQ(std::vector<float>(tail.begin(), tail.begin() + 100), ramp(100, static_cast<float>(kChunk + 1)));
    EXPECT_TRUE(std::all_of(tail.begin() + 100, tail.end(), [](float sample) { return sample == 0.0f; }));
    EXPECT_EQ(chunker.bufferedSamples(), 0U);
    EXPECT_TRUE(chunker.takePaddedTail().empty());

    chunker.append(ramp(50));
    chunker.reset();
    EXPECT_TRUE(chunker.takePaddedTail().empty());
}

}  // namespace
}  // namespace tandrel
