#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandrel {

// Texts of random UUIDs in their canonical 36-character form (8-4-4-4-12 hexadecimal groups).
// Every function may be used from any thread.
class UUIDText {
public:
    static std::string randomUpperCase();
    static std::string randomLowerCase();
    // The canonical upper- or lower-case text of `text` when it parses as a UUID (either case).
    static std::optional<std::string> upperCase(std::string_view text);
    static std::optional<std::string> lowerCase(std::string_view text);
    static bool parses(std::string_view text) { return upperCase(text).has_value(); }
};

}  // namespace tandrel
