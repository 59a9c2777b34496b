#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "TandrelApp/TemporaryArtifacts/PrivateDirectory.hpp"
#include "TandrelCore/Foundation/UUIDText.hpp"
#include "TandrelApp/DiagnosticArtifacts/UniqueFileDescriptor.hpp"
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
        throw SystemError(EFBIG, "Too many samples for one WAV file " + file.string());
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

void writeAll(int descriptor, const std::vector<std::uint8_t>& bytes, const fs::path& file) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t written = write(descriptor, bytes.data() + offset, bytes.size() - offset);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw SystemError(written < 0 ? errno : EIO, "Could not write " + file.string());
        }
        offset += static_cast<std::size_t>(written);
    }
}

void writeFile(const std::vector<float>& samples, const fs::path& file, int openFlags) {
    const auto bytes = fileBytes(samples, file);
    UniqueFileDescriptor descriptor(open(file.c_str(), openFlags | O_CLOEXEC, 0600));
    if (!descriptor.valid()) {
        throw SystemError(errno, "Could not open " + file.string());
    }
    writeAll(descriptor.get(), bytes, file);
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
    // The temporary folder is shared on some machines: use only a private folder of this user.
    for (const fs::path& folder : {UserTemporaryDirectory::url(), directory}) {
        if (!PrivateDirectory::ensure(folder, geteuid())) {
            throw SystemError(EACCES, "The folder " + folder.string() + " is not a private folder of this user");
        }
    }
    const fs::path file = directory / (newUUIDText() + ".wav");
    writeFile(samples, file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    return file;
}

}  // namespace tandrel
