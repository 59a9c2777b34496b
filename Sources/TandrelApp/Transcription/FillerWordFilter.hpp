#pragma once

#include <string>
#include <string_view>

namespace tandrel {

// Removes hesitation sounds and stock phrases from one transcript string and tidies the spacing
// and the first letter afterwards. Stateless; any thread.
struct FillerWordFilter {
    FillerWordFilter() = delete;

    // The phrases "you know,", "i mean,", "sort of", "kind of" go first, ignoring case and word
    // boundaries; then every space-separated token that is a filler ("um", "uh,", "like,", ...).
    static std::string apply(std::string_view text);
};

}  // namespace tandrel
