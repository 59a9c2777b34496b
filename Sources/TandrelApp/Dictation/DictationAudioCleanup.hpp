#pragma once

#include <filesystem>
#include <system_error>

namespace tandrel {

// Removes a dictation's audio file once nothing needs it; a file that is already gone, or cannot
// be removed, is left to the temporary-file clean-up.
inline void deleteQuietly(const std::filesystem::path& url)
{
    std::error_code ignored;
    std::filesystem::remove(url, ignored);
}

}  // namespace tandrel
