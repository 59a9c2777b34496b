#pragma once

#include <exception>
#include <filesystem>
#include <optional>

#include "TandrelCLI/CLIError.hpp"

namespace tandrel {

// Why the entry at a library path is no library the tool may open, before SQLite sees it: a
// symbolic link, a folder, no regular file, unreadable, empty, or not a SQLite database. Nothing
// when it is a readable SQLite file or when nothing is there (the callers decide about that). Reads
// at most the file's first bytes and changes nothing.
std::optional<CLIError> libraryFileRefusal(const std::filesystem::path& databaseURL);

// The CLIError::databaseError for a library that failed its readiness checks, naming the reason:
// a newer or older schema, a schema that breaks the library's contract, damage, or SQLite's own
// failure to open or read it.
CLIError readinessFailure(const std::exception& error);

}  // namespace tandrel
