#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace tandrel {

// A lock-free ring for one producer thread and one consumer thread, the bridge out of realtime
// callbacks. Storage is allocated once by the constructor; writing and reading never allocate or
// block. The two indices only grow (64 bits do not wrap in practice); the producer publishes with
// release and the consumer acquires, and the other way round for freed space.
template <typename T>
class SingleProducerRing {
public:
    // Up to two contiguous pieces of the ring, in order.
    struct Spans {
        std::span<T> first;
        std::span<T> second;
        std::size_t size() const noexcept { return first.size() + second.size(); }
    };

    // A ring holds at least one item (an empty one would divide its indices by zero).
    explicit SingleProducerRing(std::size_t capacity) : storage_(allocate(capacity)), capacity_(capacity) {}
    SingleProducerRing(const SingleProducerRing&) = delete;
    SingleProducerRing& operator=(const SingleProducerRing&) = delete;

    std::size_t capacity() const noexcept { return capacity_; }

    // Producer: the free space, to be filled and then published with commitWrite.
    Spans writable() noexcept {
        const std::uint64_t write = writeIndex_.load(std::memory_order_relaxed);
        const std::uint64_t read = readIndex_.load(std::memory_order_acquire);
        return spansAt(write, capacity_ - static_cast<std::size_t>(write - read));
    }
    void commitWrite(std::size_t count) noexcept {
        writeIndex_.store(writeIndex_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Producer: copies as much of `items` as fits and returns how many were copied.
    std::size_t write(std::span<const T> items) noexcept {
        const Spans free = writable();
        const std::size_t count = std::min(items.size(), free.size());
        const std::size_t head = std::min(count, free.first.size());
        std::copy_n(items.begin(), head, free.first.begin());
        std::copy_n(items.begin() + static_cast<std::ptrdiff_t>(head), count - head, free.second.begin());
        commitWrite(count);
        return count;
    }

    // Consumer: the items written and not yet read, to be released with commitRead.
    Spans readable() noexcept {
        const std::uint64_t read = readIndex_.load(std::memory_order_relaxed);
        const std::uint64_t write = writeIndex_.load(std::memory_order_acquire);
        return spansAt(read, static_cast<std::size_t>(write - read));
    }
    void commitRead(std::size_t count) noexcept {
        readIndex_.store(readIndex_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }
    // Consumer: moves up to out.size() items into `out` and returns how many.
    std::size_t read(std::span<T> out) noexcept {
        const Spans available = readable();
        const std::size_t count = std::min(out.size(), available.size());
        const std::size_t head = std::min(count, available.first.size());
        std::copy_n(available.first.begin(), head, out.begin());
        std::copy_n(available.second.begin(), count - head, out.begin() + static_cast<std::ptrdiff_t>(head));
        commitRead(count);
        return count;
    }

    // Totals since construction; for tests and diagnostics.
    std::uint64_t writeIndex() const noexcept { return writeIndex_.load(std::memory_order_acquire); }
    std::uint64_t readIndex() const noexcept { return readIndex_.load(std::memory_order_acquire); }

private:
    static std::unique_ptr<T[]> allocate(std::size_t capacity) {
        if (capacity == 0) {
            throw std::invalid_argument("A single-producer ring needs a capacity of at least one item.");
        }
        return std::make_unique<T[]>(capacity);
    }

    Spans spansAt(std::uint64_t index, std::size_t count) noexcept {
        const std::size_t start = static_cast<std::size_t>(index % capacity_);
        const std::size_t head = std::min(count, capacity_ - start);
        return Spans{std::span<T>(storage_.get() + start, head), std::span<T>(storage_.get(), count - head)};
    }

    std::unique_ptr<T[]> storage_;
    std::size_t capacity_;
    alignas(64) std::atomic<std::uint64_t> writeIndex_{0};
    alignas(64) std::atomic<std::uint64_t> readIndex_{0};
};

}  // namespace tandrel
