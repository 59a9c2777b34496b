#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <limits>
#include <string>
#include <string_view>

namespace tandrel {

// No bound on what is read.
inline constexpr std::size_t unboundedInput = std::numeric_limits<std::size_t>::max();

// What `input` holds, as bytes, up to its end or to `limit` + 1 bytes, whichever comes first: a
// result longer than `limit` says that the input is over it, and nothing beyond is read.
std::string readAtMost(std::istream& input, std::size_t limit);

// Standard input as UTF-8 text, at most `limit` bytes read (see readAtMost). Throws tandrel::Error
// when they are within the limit and not UTF-8.
std::string readUTF8StandardInput(std::istream& input, std::size_t limit);

// The file as UTF-8 text, at most `limit` bytes read (see readAtMost). Throws SystemError when it
// cannot be read and tandrel::Error when its content is within the limit and not UTF-8.
std::string readUTF8File(const std::filesystem::path& file, std::size_t limit = unboundedInput);

}  // namespace tandrel
