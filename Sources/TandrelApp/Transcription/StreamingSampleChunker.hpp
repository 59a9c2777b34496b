#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace tandrel {

// Cuts a live stream of samples into the fixed-length chunks a streaming transcriber takes, in
// arrival order; what does not fill a chunk waits for the next samples, and the tail taken at the
// end is padded with silence so that the last words are transcribed too. Not thread-safe: the
// owner guards it with the lock that guards its session.
class StreamingSampleChunker {
public:
    explicit StreamingSampleChunker(std::size_t chunkSamples) : chunkSamples_(chunkSamples) {}

    // The whole chunks the buffered samples and `samples` complete; none, one or several.
    std::vector<std::vector<float>> append(std::span<const float> samples)
    {
        buffer_.insert(buffer_.end(), samples.begin(), samples.end());
        std::vector<std::vector<float>> chunks;
        std::size_t start = 0;
        while (buffer_.size() - start >= chunkSamples_) {
            chunks.emplace_back(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                                buffer_.begin() + static_cast<std::ptrdiff_t>(start + chunkSamples_));
            start += chunkSamples_;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start));
        return chunks;
    }

    std::size_t bufferedSamples() const { return buffer_.size(); }

    // The samples left over as one last chunk padded with zeros to the full length, or an empty
    // chunk when nothing is left; the chunker is empty afterwards.
    std::vector<float> takePaddedTail()
    {
        std::vector<float> tail = std::exchange(buffer_, {});
        if (!tail.empty()) {
            tail.resize(chunkSamples_, 0.0f);
        }
        return tail;
    }

    // Forgets the buffered samples (a cancelled or replaced session).
    void reset() { buffer_.clear(); }

private:
    std::size_t chunkSamples_;
    std::vector<float> buffer_;
};

}  // namespace tandrel
