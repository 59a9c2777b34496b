#include "TandrelCore/Audio/WavReaderError.hpp"

namespace tandrel {

WavReaderError WavReaderError::invalidFile(const std::filesystem::path& file) {
    return WavReaderError(kDomain, 1, "Invalid WAV file: " + file.string());
}

WavReaderError WavReaderError::unsupportedFormat(const std::filesystem::path& file) {
    return WavReaderError(kDomain, 2, "Expected 16-bit PCM WAV: " + file.string());
}

WavReaderError WavReaderError::headerMismatch(const std::filesystem::path& file) {
    return WavReaderError(kDomain, 3, "WAV header does not match the file's length: " + file.string());
}

}  // namespace tandrel
