#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace tandrel {

// Where the system-audio consumer's converted bytes go.
class CoreAudioRealtimeByteSink {
public:
    virtual ~CoreAudioRealtimeByteSink() = default;
    // Returns how many bytes were written; may throw.
    virtual std::size_t write(std::span<const std::byte> bytes) = 0;
};

// Appends to an open file descriptor, which it neither opens nor closes. Throws SystemError.
class POSIXCoreAudioRealtimeByteSink final : public CoreAudioRealtimeByteSink {
public:
    explicit POSIXCoreAudioRealtimeByteSink(int descriptor, std::filesystem::path file = {})
        : descriptor_(descriptor), file_(std::move(file)) {}
    std::size_t write(std::span<const std::byte> bytes) override;

private:
    int descriptor_;
    std::filesystem::path file_;
};

}  // namespace tandrel
