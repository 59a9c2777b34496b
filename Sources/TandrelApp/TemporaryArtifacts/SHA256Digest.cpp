#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace tandrel {

void SHA256Digest::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

SHA256Digest::SHA256Digest() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    }
}

SHA256Digest::~SHA256Digest() = default;

void SHA256Digest::update(const void* bytes, std::size_t count) {
    if (EVP_DigestUpdate(context_.get(), bytes, count) != 1) {
        throw std::runtime_error("SHA-256 update failed");
    }
}

std::string SHA256Digest::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
        throw std::runtime_error("SHA-256 finish failed");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        text.push_back(kDigits[digest[index] >> 4]);
        text.push_back(kDigits[digest[index] & 0x0F]);
    }
    return text;
}

std::string SHA256Digest::hex(std::string_view bytes) {
    SHA256Digest digest;
    digest.update(bytes);
    return digest.finishHex();
}

}  // namespace tandrel
