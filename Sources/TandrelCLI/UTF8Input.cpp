#include "TandrelCLI/UTF8Input.hpp"

#include <unicode/ustring.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "Platform/SystemError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

std::string decodedUTF8ReplacingInvalid(std::string_view bytes) {
    if (isValidUTF8(bytes)) {
        return std::string(bytes);
    }
    // Each ill-formed sequence becomes one U+FFFD, so UTF-16 needs at most one unit per byte.
    std::vector<UChar> utf16(bytes.size() + 1);
    int32_t utf16Length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16Length, bytes.data(),
                         static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
    std::string text(static_cast<std::size_t>(utf16Length) * 3, '\0');
    int32_t textLength = 0;
    u_strToUTF8(text.data(), static_cast<int32_t>(text.size()), &textLength, utf16.data(), utf16Length, &status);
    text.resize(U_SUCCESS(status) ? static_cast<std::size_t>(textLength) : 0);
    return text;
}

std::string readToEnd(std::istream& input) {
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

std::string readUTF8File(const std::filesystem::path& file) {
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        throw platform::SystemError(EISDIR, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be opened");
    }
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw platform::SystemError(errno, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be opened");
    }
    errno = 0;
    std::string bytes = readToEnd(stream);
    if (stream.bad()) {
        throw platform::SystemError(errno, "The file \xE2\x80\x9C" + file.string() + "\xE2\x80\x9D couldn\xE2\x80\x99t be read");
    }
    if (!isValidUTF8(bytes)) {
        throw Error("TandrelCLI.FileReading", 261,
                    "The file \xE2\x80\x9C" + file.string() +
                        "\xE2\x80\x9D couldn\xE2\x80\x99t be opened because the text is not UTF-8.");
    }
    return bytes;
}

}  // namespace tandrel
