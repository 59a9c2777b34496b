#include "OpenAIPrivacyFilterTokenizerBridge/OpenAIPrivacyFilterTokenizerBridge.hpp"

#include <dlfcn.h>

#include "OpenAIPrivacyFilterTokenizerBridge/tandrel_opf_tokenizer.h"

namespace tandrel::opf {

TokenizerError::TokenizerError(Code code, std::string description)
    : Error("OpenAIPrivacyFilterTokenizerBridge", static_cast<std::int64_t>(code), std::move(description)), code_(code) {}

struct Tokenizer::EntryPoints {
    std::string shown;
    decltype(&tandrel_opf_tokenize) tokenize = nullptr;
    decltype(&tandrel_opf_tokens_free) free = nullptr;
};

Tokenizer::Tokenizer(std::unique_ptr<EntryPoints> entryPoints) : entryPoints_(std::move(entryPoints)) {}
Tokenizer::~Tokenizer() = default;

std::shared_ptr<Tokenizer> Tokenizer::load(const std::filesystem::path& libraryPath) {
    const std::string shown = libraryPath.string();
    if (!std::filesystem::is_regular_file(libraryPath)) {
        throw TokenizerError(TokenizerError::Code::libraryNotLoadable,
                             "The privacy filter tokenizer library " + shown + " does not exist.");
    }
    // Never unloaded: a library that keeps threads or static state must not be unmapped under them.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        throw TokenizerError(TokenizerError::Code::libraryNotLoadable, "The privacy filter tokenizer library " + shown +
                                                                           " cannot be loaded: " +
                                                                           (reason ? reason : "unknown reason") + ".");
    }
    auto version = reinterpret_cast<decltype(&tandrel_opf_tokenizer_abi_version)>(
        dlsym(library, "tandrel_opf_tokenizer_abi_version"));
    auto entryPoints = std::make_unique<EntryPoints>();
    entryPoints->shown = shown;
    entryPoints->tokenize = reinterpret_cast<decltype(&tandrel_opf_tokenize)>(dlsym(library, "tandrel_opf_tokenize"));
    entryPoints->free = reinterpret_cast<decltype(&tandrel_opf_tokens_free)>(dlsym(library, "tandrel_opf_tokens_free"));
    if (version == nullptr || entryPoints->tokenize == nullptr || entryPoints->free == nullptr) {
        dlclose(library);
        throw TokenizerError(TokenizerError::Code::libraryNotLoadable,
                             "The library " + shown + " is not a privacy filter tokenizer library.");
    }
    const std::uint32_t found = version();
    if (found != requiredTokenizerABIVersion) {
        dlclose(library);
        throw TokenizerError(TokenizerError::Code::abiMismatch,
                             "The privacy filter tokenizer library " + shown + " implements ABI version " +
                                 std::to_string(found) + "; version " + std::to_string(requiredTokenizerABIVersion) +
                                 " is required.");
    }
    return std::make_shared<Tokenizer>(std::move(entryPoints));
}

std::vector<Token> Tokenizer::tokenize(std::string_view text) const {
    tandrel_opf_tokens* raw = nullptr;
    const std::int32_t status = entryPoints_->tokenize(text.data(), text.size(), &raw);
    if (status != 0 || raw == nullptr) {
        throw TokenizerError(TokenizerError::Code::tokenizeFailed,
                             "The privacy filter tokenizer failed on a text (code " + std::to_string(status) + ").");
    }
    std::unique_ptr<tandrel_opf_tokens, decltype(entryPoints_->free)> owned(raw, entryPoints_->free);
    std::vector<Token> tokens;
    tokens.reserve(raw->count);
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < raw->count; ++i) {
        const Token token{raw->ids[i], raw->starts[i], raw->ends[i]};
        if (token.start < previousEnd || token.end < token.start || token.end > text.size()) {
            throw TokenizerError(TokenizerError::Code::tokenizeFailed,
                                 "The privacy filter tokenizer returned a token outside its text.");
        }
        previousEnd = token.end;
        tokens.push_back(token);
    }
    return tokens;
}

}  // namespace tandrel::opf
