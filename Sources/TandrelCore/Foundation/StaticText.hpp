#pragma once

#include <cstddef>
#include <string_view>

namespace tandrel {

// Text fixed when the program is built. The constructor only accepts string literals (it runs at
// compile time), so a value of this type can never carry text assembled at run time: log events,
// keys and fixed values are built from it.
class StaticText {
public:
    template <std::size_t N>
    consteval StaticText(const char (&literal)[N]) : text_(literal, N - 1) {}  // NOLINT: implicit by design

    constexpr std::string_view view() const noexcept { return text_; }

private:
    std::string_view text_;
};

}  // namespace tandrel
