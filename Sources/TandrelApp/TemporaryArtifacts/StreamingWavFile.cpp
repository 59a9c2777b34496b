#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

static_assert(std::endian::native == std::endian::little, "samples are written in the host's byte order");

std::string_view bytesOf(std::span<const std::int16_t> samples) {
    return {reinterpret_cast<const char*>(samples.data()), samples.size_bytes()};
}

void writeHeader(int descriptor, std::int64_t dataBytes, const std::filesystem::path& file) {
    const auto header = WavWriter::header(static_cast<std::uint32_t>(std::clamp<std::int64_t>(dataBytes, 0, 4294967295)));
    platform::Files::writeEverythingAt(descriptor, {reinterpret_cast<const char*>(header.data()), header.size()}, 0, file);
}

void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

StreamingWavFile::StreamingWavFile(std::filesystem::path file) try
    : path_(file), descriptor_(platform::Files::openOwned(path_, O_RDWR | O_TRUNC)) {
    writeHeader(descriptor_.get(), 0, path_);
} catch (...) {
    removeQuietly(file);
}

void StreamingWavFile::append(std::span<const std::int16_t> samples) {
    if (samples.empty()) {
        return;
    }
    platform::Files::writeEverythingAt(descriptor_.get(), bytesOf(samples),
                                       static_cast<off_t>(WavWriter::headerSize + dataBytes_), path_);
    dataBytes_ += static_cast<std::int64_t>(samples.size_bytes());
    if (dataBytes_ - headerDataBytes_ >= headerRefreshBytes) {
        writeHeader(descriptor_.get(), dataBytes_, path_);
        headerDataBytes_ = dataBytes_;
    }
}

std::vector<std::int16_t> StreamingWavFile::readSamples(std::int64_t position, std::size_t count) const {
    std::vector<std::int16_t> samples(count);
    std::size_t done = 0;
    const std::size_t wanted = count * sizeof(std::int16_t);
    auto* buffer = reinterpret_cast<char*>(samples.data());
    while (done < wanted) {
        const std::size_t got = platform::Files::readSomeAt(
            descriptor_.get(), buffer + done, wanted - done,
            static_cast<off_t>(WavWriter::headerSize + position * 2 + static_cast<std::int64_t>(done)), path_);
        if (got == 0) {
            break;
        }
        done += got;
    }
    samples.resize(done / sizeof(std::int16_t));
    return samples;
}

void StreamingWavFile::overwrite(std::int64_t position, std::span<const std::int16_t> samples) {
    platform::Files::writeEverythingAt(descriptor_.get(), bytesOf(samples),
                                       static_cast<off_t>(WavWriter::headerSize + position * 2), path_);
}

void StreamingWavFile::finish() {
    platform::FileDescriptor descriptor = std::move(descriptor_);
    writeHeader(descriptor.get(), dataBytes_, path_);
}

std::optional<std::filesystem::path> StreamingWavFile::finishKeepingSamples(const Log& log, StaticText failureEvent) {
    const bool holdsSamples = dataBytes_ > 0;
    try {
        finish();
    } catch (const std::exception&) {
        log.publicError(failureEvent);
        removeQuietly(path_);
        return std::nullopt;
    }
    if (!holdsSamples) {
        removeQuietly(path_);
        return std::nullopt;
    }
    return path_;
}

void StreamingWavFile::repairHeader(const std::filesystem::path& file) {
    const platform::FileDescriptor descriptor = platform::Files::open(file, O_RDWR | O_NOFOLLOW);
    std::string found(WavWriter::headerSize, '\0');
    if (platform::Files::readSomeAt(descriptor.get(), found.data(), found.size(), 0, file) != found.size()) {
        return;
    }
    const auto stated = [&](std::uint32_t dataSize) {
        const auto header = WavWriter::header(dataSize);
        return std::string(reinterpret_cast<const char*>(header.data()), header.size());
    };
    // Only the layout this class writes: every byte but the two size fields as in our header.
    const std::string ours = stated(0);
    const auto sameExceptSizes = [&] {
        for (std::size_t index = 0; index < ours.size(); ++index) {
            const bool sizeField = (index >= 4 && index < 8) || index >= 40;
            if (!sizeField && found[index] != ours[index]) {
                return false;
            }
        }
        return true;
    };
    if (!sameExceptSizes()) {
        return;
    }
    const std::int64_t fileBytes = platform::Files::status(descriptor.get(), file).st_size;
    const std::int64_t dataBytes =
        std::min<std::int64_t>(fileBytes - static_cast<std::int64_t>(WavWriter::headerSize), maximumDataBytes) & ~std::int64_t{1};
    const std::string repaired = stated(static_cast<std::uint32_t>(dataBytes));
    if (repaired != found) {
        platform::Files::writeEverythingAt(descriptor.get(), repaired, 0, file);
    }
}

void StreamingWavFile::discard() {
    close();
    removeQuietly(path_);
}

}  // namespace tandrel
