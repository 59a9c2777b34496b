#pragma once

#include <string_view>
#include <unordered_set>

namespace tandrel {

// The symbol names that the template icon picker offers. Only the set of all names lives here for
// now: the template records need it to keep a chosen icon when they are read and written.
class TemplateIconCatalog {
public:
    // Every symbol name of every category (320 distinct names); built once, thread-safe.
    static const std::unordered_set<std::string_view>& allIconSymbols();
};

}  // namespace tandrel
