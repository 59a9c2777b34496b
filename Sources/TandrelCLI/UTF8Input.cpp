#include "TandrelCLI/UTF8Input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>

#include "Platform/SystemError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// Text over the bound is refused by the caller for its size, whatever its bytes.
void requireUTF8WithinBound(std::string_view bytes, std::size_t limit, const std::string& failure) {
    if (bytes.size() <= limit && !isValidUTF8(bytes)) {
        throw Error("TandrelCLI.FileReading", 261, failure);
    }
}

}  // namespace

std::string readAtMost(std::istream& input, std::size_t limit) {
    const std::size_t wanted = limit == unboundedInput ? limit : limit + 1;
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (bytes.size() < wanted && input) {
        input.read(buffer.data(), static_cast<std::streamsize>(std::min(buffer.size(), wanted - bytes.size())));
        bytes.append(buffer.data(), static_cast<std::size_t>(input.gcount()));
    }
    return bytes;
}

std::string readUTF8StandardInput(std::istream& input, std::size_t limit) {
    std::string bytes = readAtMost(input, limit);
    requireUTF8WithinBound(bytes, limit, "Standard input couldn\xE2\x80\x99t be read because the text is not UTF-8.");
    return bytes;
}

std::string readUTF8File(const std::filesystem::path& file, std::size_t limit) {
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        throw platform::SystemError(EISDIR, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be opened");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw platform::SystemError(errno, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be opened");
    }
    errno = 0;
    std::string bytes = readAtMost(stream, limit);
    if (stream.bad()) {
        throw platform::SystemError(errno, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be read");
    }
    requireUTF8WithinBound(bytes, limit,
                           "The file \xE2\x80\x9C" + file.string() +
                               "\xE2\x80\x9D couldn\xE2\x80\x99t be opened because the text is not UTF-8.");
    return bytes;
}

}  // namespace tandrel
