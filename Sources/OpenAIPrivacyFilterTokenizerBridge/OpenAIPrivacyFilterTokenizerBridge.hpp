#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Concurrency/Error.hpp"

// The one header over the privacy-filter tokenizer library, loaded at run time by path.
namespace tandrel::opf {

inline constexpr std::uint32_t requiredTokenizerABIVersion = 1;

// Every failure of the bridge; the description names the library and what is wrong with it.
class TokenizerError : public Error {
public:
    enum class Code {
        libraryNotLoadable = 1,  // missing, not loadable, or without the three entry points
        abiMismatch,             // the library implements another ABI version
        tokenizeFailed,          // the library refused a text or returned ranges outside it
    };
    TokenizerError(Code code, std::string description);
    Code errorCode() const noexcept { return code_; }

private:
    Code code_;
};

struct Token {
    std::int64_t id;
    std::size_t start;  // byte range of the text, half-open
    std::size_t end;
};

// A loaded tokenizer library. Thread-safe as far as the library is (its calls hold no state of
// ours); the library stays mapped for the life of the process.
class Tokenizer {
public:
    // Loads the library and checks its ABI version. Throws libraryNotLoadable or abiMismatch.
    static std::shared_ptr<Tokenizer> load(const std::filesystem::path& libraryPath);

    // The tokens of `text`, their ranges checked to ascend within it. Throws tokenizeFailed.
    std::vector<Token> tokenize(std::string_view text) const;

    struct EntryPoints;
    explicit Tokenizer(std::unique_ptr<EntryPoints> entryPoints);
    ~Tokenizer();

private:
    std::unique_ptr<EntryPoints> entryPoints_;
};

}  // namespace tandrel::opf
