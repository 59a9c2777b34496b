#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Platform/Files/OwnerOnlyFolder.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

void putLittleEndian32(std::uint8_t* target, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) {
        target[index] = static_cast<std::uint8_t>(value >> (8 * index));
    }
}

void putLittleEndian16(std::uint8_t* target, std::uint16_t value) {
    target[0] = static_cast<std::uint8_t>(value);
    target[1] = static_cast<std::uint8_t>(value >> 8);
}

std::vector<std::uint8_t> fileBytes(const std::vector<float>& samples, const fs::path& file) {
    if (samples.size() > WavWriter::maximumSampleCount) {
        throw platform::SystemError(EFBIG, "Too many samples for one WAV file " + file.string());
    }
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes(WavWriter::headerSize + dataSize);
    const auto header = WavWriter::header(dataSize);
    std::copy(header.begin(), header.end(), bytes.begin());
    std::uint8_t* cursor = bytes.data() + WavWriter::headerSize;
    for (const float sample : samples) {
        putLittleEndian16(cursor, static_cast<std::uint16_t>(WavWriter::pcmValue(sample)));
        cursor += 2;
    }
    return bytes;
}

void writeFile(const std::vector<float>& samples, const fs::path& file, int openFlags) {
    const auto bytes = fileBytes(samples, file);
    const platform::FileDescriptor descriptor = platform::Files::open(file, openFlags, 0600);
    platform::Files::writeEverything(descriptor.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file);
}

}  // namespace

std::array<std::uint8_t, WavWriter::headerSize> WavWriter::header(std::uint32_t dataSize) {
    std::array<std::uint8_t, headerSize> bytes{};
    const std::uint32_t riffSize = dataSize > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataSize + 36;
    std::memcpy(bytes.data(), "RIFF", 4);
    putLittleEndian32(bytes.data() + 4, riffSize);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    putLittleEndian32(bytes.data() + 16, 16);
    putLittleEndian16(bytes.data() + 20, 1);
    putLittleEndian16(bytes.data() + 22, 1);
    putLittleEndian32(bytes.data() + 24, 16000);
    putLittleEndian32(bytes.data() + 28, 32000);
    putLittleEndian16(bytes.data() + 32, 2);
    putLittleEndian16(bytes.data() + 34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    putLittleEndian32(bytes.data() + 40, dataSize);
    return bytes;
}

std::int16_t WavWriter::pcmValue(float sample) {
    const float scaled = sample < 1.0f ? std::max(sample, -1.0f) * 32767.0f : 32767.0f;
    return static_cast<std::int16_t>(std::trunc(scaled));
}

void WavWriter::writeWAV(const std::vector<float>& samples, const fs::path& file) {
    writeFile(samples, file, O_WRONLY | O_CREAT | O_TRUNC);
}

fs::path WavWriter::writeTemporaryWAV(const std::vector<float>& samples, const std::string& directoryName) {
    const fs::path directory = UserTemporaryDirectory::url() / directoryName;
    // The temporary folder is shared on some machines: use only a private folder of this user,
    // and none that others may already have entered.
    for (const fs::path& folder : {UserTemporaryDirectory::url(), directory}) {
        platform::OwnerOnlyFolder::ensure(folder, geteuid(), platform::OwnerOnlyFolder::WhenTooOpen::refuse);
    }
    const fs::path file = directory / (newUUIDText() + ".wav");
    writeFile(samples, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    return file;
}

}  // namespace tandrel
