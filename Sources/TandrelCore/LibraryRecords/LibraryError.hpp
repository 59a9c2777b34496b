#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// A failure that comes from SQLite, or from the store's own checks on what SQLite returned.
// The code is a SQLite result code; the description is SQLite's message or the store's text.
class LibraryError : public Error {
public:
    static constexpr const char* kDomain = "TandrelDB";
    LibraryError(int sqliteCode, std::string description) : Error(kDomain, sqliteCode, std::move(description)) {}

    int sqliteCode() const noexcept { return static_cast<int>(code()); }
};

}  // namespace tandrel
