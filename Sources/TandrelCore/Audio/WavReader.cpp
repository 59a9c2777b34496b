#include "TandrelCore/Audio/WavReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "Platform/Files/Files.hpp"
#include "TandrelCore/Audio/WavReaderError.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

std::string readWholeFile(const fs::path& file) {
    const platform::FileDescriptor descriptor = platform::Files::open(file, O_RDONLY);
    return platform::Files::readToEnd(descriptor.get(), platform::Files::unlimited, file);
}

std::uint32_t littleEndian32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int index = 3; index >= 0; --index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(index)]);
    }
    return value;
}

std::uint16_t littleEndian16(const std::string& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

struct Format {
    std::uint16_t code = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
};

struct DataRange {
    std::size_t offset = 0;
    std::size_t size = 0;
};

}  // namespace

WavReader::WavData WavReader::readFloatMonoWAV(const fs::path& file) {
    const std::string bytes = readWholeFile(file);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        throw WavReaderError::invalidFile(file);
    }
    std::optional<Format> format;
    std::optional<DataRange> data;
    // Whether bytes after the data chunk are left that no chunk accounts for: the header then
    // disagrees with the file (a streaming file cut before its header was rewritten, a data size
    // that overruns the file), and reading what it declares would silently lose audio.
    bool unaccountedBytesAfterData = false;
    std::size_t position = 12;
    while (position < bytes.size()) {
        const std::size_t remaining = bytes.size() - position;
        if (remaining < 8) {
            // One pad byte may end a file whose last chunk has an odd size.
            unaccountedBytesAfterData = data.has_value() && remaining > 1;
            break;
        }
        const std::string identifier = bytes.substr(position, 4);
        // Chunk identifiers are printable ASCII; anything else is sample data or damage.
        if (std::any_of(identifier.begin(), identifier.end(), [](char byte) { return byte < 0x20 || byte > 0x7E; })) {
            unaccountedBytesAfterData = data.has_value();
            break;
        }
        const std::size_t size = littleEndian32(bytes, position + 4);
        const std::size_t body = position + 8;
        if (size > bytes.size() - body) {
            if (identifier == "data" || data) {
                throw WavReaderError::headerMismatch(file);
            }
            break;
        }
        if (identifier == "fmt ") {
            if (size < 16) {
                break;
            }
            format = Format{littleEndian16(bytes, body), littleEndian16(bytes, body + 2), littleEndian32(bytes, body + 4),
                            littleEndian16(bytes, body + 14)};
        } else if (identifier == "data") {
            data = DataRange{body, size};
        }
        position = body + size + (size % 2);
    }
    if (unaccountedBytesAfterData) {
        throw WavReaderError::headerMismatch(file);
    }
    if (!format || format->code != 1 || format->bitsPerSample != 16 || format->channels == 0 || !data) {
        throw WavReaderError::unsupportedFormat(file);
    }
    const std::size_t valueCount = data->size / 2;
    const auto value = [&](std::size_t index) {
        return static_cast<std::int16_t>(littleEndian16(bytes, data->offset + index * 2));
    };
    constexpr float kScale = 1.0f / 32768.0f;
    WavData result;
    result.sampleRate = format->sampleRate;
    const std::size_t channels = format->channels;
    if (channels == 1) {
        result.samples.resize(valueCount);
        for (std::size_t index = 0; index < valueCount; ++index) {
            result.samples[index] = static_cast<float>(value(index)) * kScale;
        }
        return result;
    }
    const std::size_t frameCount = valueCount / channels;
    result.samples.resize(frameCount);
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        std::int64_t sum = 0;
        for (std::size_t channel = 0; channel < channels; ++channel) {
            sum += value(frame * channels + channel);
        }
        result.samples[frame] = static_cast<float>(sum) / static_cast<float>(channels) * kScale;
    }
    return result;
}

}  // namespace tandrel
