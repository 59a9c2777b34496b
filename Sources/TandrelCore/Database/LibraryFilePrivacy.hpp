#pragma once

#include <filesystem>

namespace tandrel {

// The library holds every transcript and summary of the user, so it is never more open than
// its owner: its folder is a real folder of the user at 0700 and the database with its -wal and
// -shm files are regular files of the user at 0600, whatever the umask. A library found more
// open is tightened (and the tightening logged); one that is a link or another user's is refused
// with a LibraryError (SQLITE_CANTOPEN) that says what to do. Call it before SQLite opens the
// file for writing; SQLite then gives the -wal and -shm files it creates the main file's mode.
// It opens none of the files, so that a connection of this process to the library keeps its locks.
void secureLibraryFiles(const std::filesystem::path& databaseURL);

}  // namespace tandrel
