// The command-line tool's text input: bytes within the bound come back unchanged when they are
// UTF-8 and are refused otherwise; past the bound, no more than one byte beyond it is read.
#include <cstdint>
#include <sstream>
#include <string>

#include "Concurrency/Error.hpp"
#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelCLI/UTF8Input.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    constexpr std::size_t kCLIInputBound = 256;
    const std::string bytes(fuzz::textOf(data, size));
    std::istringstream input(bytes);
    try {
        const std::string read = readUTF8StandardInput(input, kCLIInputBound);
        if (bytes.size() <= kCLIInputBound) {
            fuzz::require(read == bytes && isValidUTF8(read), "text within the bound is read whole and is UTF-8");
        } else {
            fuzz::require(read == bytes.substr(0, kCLIInputBound + 1), "past the bound one byte more is read, no further");
        }
    } catch (const Error&) {
        fuzz::require(bytes.size() <= kCLIInputBound && !isValidUTF8(bytes), "only text that is not UTF-8 is refused");
    }
    return 0;
}
