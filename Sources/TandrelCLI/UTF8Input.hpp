#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

namespace tandrel {

// `bytes` as UTF-8 text, each ill-formed sequence replaced by U+FFFD; never fails.
std::string decodedUTF8ReplacingInvalid(std::string_view bytes);

// Everything `input` holds, as bytes, up to its end.
std::string readToEnd(std::istream& input);

// The whole file as UTF-8 text. Throws SystemError when it cannot be read and tandrel::Error when
// its content is not UTF-8.
std::string readUTF8File(const std::filesystem::path& file);

}  // namespace tandrel
