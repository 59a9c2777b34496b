// The sign-in's loopback callback: a request head from whatever reached the port. A head is read
// as a callback or refused as malformed; the state of a callback is never empty.
#include <cstdint>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthLoopbackCallbackListener.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthSupport.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const std::string_view head = fuzz::textOf(data, size);
    fuzz::refusingOnlyWith<OAuthSupportError>([&] {
        const OAuthLoopbackCallback callback = OAuthLoopbackCallbackParser::parse(head, 1455);
        fuzz::require(!callback.state.empty(), "a callback has a state");
        fuzz::require(isValidUTF8(callback.state), "the state is UTF-8");
        fuzz::require(!callback.code || isValidUTF8(*callback.code), "the code is UTF-8");
    });
    if (const std::optional<std::string> decoded = OAuthLoopbackCallbackParser::strictPercentDecode(head)) {
        fuzz::require(isValidUTF8(*decoded), "a strictly decoded piece is UTF-8");
    }
    return 0;
}
