#pragma once

#include <filesystem>
#include <string_view>

#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// A write through a temporary file stages its bytes in ".<name>.<UUID>.tmp" beside the target and
// renames it into place; a process killed in between leaves that file behind, which no later write
// reuses. These helpers recognise and remove such leftovers.

// Whether `entryName` is the staging name of a write to `targetName` (any target when empty).
bool isStagingLeftoverName(std::string_view entryName, std::string_view targetName = {});

// Whether the regular file (never a link) at `path` was last written at least `gracePeriodSeconds`
// before `now`: a staging file that old belongs to no write still under way.
bool isStaleRegularFile(const std::filesystem::path& path, double gracePeriodSeconds, Date now);

// Unlinks the stale staging leftovers directly in `folder`; returns how many. Failures to list or
// unlink are SystemError.
int removeStaleStagingLeftovers(const std::filesystem::path& folder, double gracePeriodSeconds, Date now);

}  // namespace tandrel
