#pragma once

#include <filesystem>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A file that the WAV reader cannot read as 16-bit PCM: code 1 for a file that is not RIFF/WAVE,
// code 2 for one without a usable 16-bit PCM format chunk or data chunk.
class WavReaderError : public Error {
public:
    static constexpr const char* kDomain = "WavReader";
    static WavReaderError invalidFile(const std::filesystem::path& file);
    static WavReaderError unsupportedFormat(const std::filesystem::path& file);

private:
    using Error::Error;
};

}  // namespace tandrel
