#pragma once

#include <filesystem>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A file that the WAV reader cannot read as 16-bit PCM: code 1 for a file that is not RIFF/WAVE,
// code 2 for one without a usable 16-bit PCM format chunk or data chunk, code 3 for one whose
// header disagrees with its length (a data size that overruns the file, or bytes after the data
// that no chunk accounts for, as a streaming file cut before its header was rewritten leaves).
class WavReaderError : public Error {
public:
    static constexpr const char* kDomain = "WavReader";
    static WavReaderError invalidFile(const std::filesystem::path& file);
    static WavReaderError unsupportedFormat(const std::filesystem::path& file);
    static WavReaderError headerMismatch(const std::filesystem::path& file);

private:
    using Error::Error;
};

}  // namespace tandrel
