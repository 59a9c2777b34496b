#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// What every fuzz target shares: the input as text, and the way a broken rule stops the run. A
// target is one `LLVMFuzzerTestOneInput`; libFuzzer drives it in the fuzz build, and the corpus
// replay (FuzzReplayMain.cpp) in the test build. An exception of a type the target does not name
// as a refusal escapes it and ends the run in both.
namespace tandrel::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Aborts with the rule that the input broke, so that libFuzzer keeps the input as a crash and the
// replay names the corpus file.
[[noreturn]] inline void fail(const char* rule) {
    std::fprintf(stderr, "fuzz rule broken: %s\n", rule);
    std::fflush(stderr);
    std::abort();
}

inline void require(bool condition, const char* rule) {
    if (!condition) {
        fail(rule);
    }
}

// Runs `body`; an exception of one of the `Refusals` types is the parser's documented refusal
// and ends the input quietly, any other type escapes.
template <typename Body>
void refusingOnlyWith(Body&& body) {
    body();
}
template <typename Refusal, typename... Refusals, typename Body>
void refusingOnlyWith(Body&& body) {
    try {
        refusingOnlyWith<Refusals...>(body);
    } catch (const Refusal&) {
    }
}

}  // namespace tandrel::fuzz
