#include "TandrelCore/LibraryRecords/SpeakerEmbeddingCodec.hpp"

#include <openssl/evp.h>

#include <bit>
#include <cstdint>

namespace tandrel::SpeakerEmbeddingCodec {

namespace {

bool isBase64AlphabetCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// OpenSSL's block decoder tolerates white space and misplaced padding; the library's form does not.
bool isStrictPaddedBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isBase64AlphabetCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string encode(const std::vector<float>& embedding) {
    std::string bytes;
    bytes.reserve(embedding.size() * 4);
    for (float component : embedding) {
        const auto bits = std::bit_cast<std::uint32_t>(component);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
        }
    }
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::vector<float>> decode(std::string_view text) {
    if (!isStrictPaddedBase64(text)) {
        return std::nullopt;
    }
    std::string bytes(text.size() / 4 * 3, '\0');
    if (!text.empty() && EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size())) < 0) {
        return std::nullopt;
    }
    bytes.resize(bytes.size() - (text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0));
    if (bytes.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<float> embedding;
    embedding.reserve(bytes.size() / 4);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 4) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
        }
        embedding.push_back(std::bit_cast<float>(bits));
    }
    return embedding;
}

}  // namespace tandrel::SpeakerEmbeddingCodec
