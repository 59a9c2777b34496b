#include "TandrelApp/Credentials/LocalAPICredentialPolicy.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <vector>

#include "TandrelApp/Credentials/SecureCredentialStoreError.hpp"

namespace tandrel {

LocalAPICredentialAction LocalAPICredentialPolicy::action(const std::string& token,
                                                          SecureCredentialAvailability availability) {
    if (availability == SecureCredentialAvailability::available && !token.empty()) {
        return LocalAPICredentialAction::useStored;
    }
    if (availability == SecureCredentialAvailability::missing) {
        return LocalAPICredentialAction::generate;
    }
    return LocalAPICredentialAction::blocked;
}

std::string LocalAPICredentialPolicy::generateToken(std::size_t byteCount) {
    if (byteCount == 0) {
        return "";
    }
    std::vector<unsigned char> bytes(byteCount, 0);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw SecureCredentialStoreError::unavailable(static_cast<std::int32_t>(ERR_get_error() & 0x7FFFFFFF));
    }
    std::string encoded(4 * ((byteCount + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::string token;
    token.reserve(encoded.size());
    for (const char character : encoded) {
        if (character == '+') {
            token.push_back('-');
        } else if (character == '/') {
            token.push_back('_');
        } else if (character != '=') {
            token.push_back(character);
        }
    }
    return token;
}

}  // namespace tandrel
