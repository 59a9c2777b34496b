#pragma once

#include <filesystem>

namespace tandrel {

// Creates `directory` and every missing parent with mode 0700 (an existing directory is no error),
// so that the system's folders are private to their owner whatever the umask.
// Fails with a SystemError carrying the errno of the mkdir that failed.
void createOwnerOnlyDirectories(const std::filesystem::path& directory);

}  // namespace tandrel
