#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/FileLease.hpp"
#include "Platform/SystemError.hpp"

namespace tandrel::model_store {

// The file steps both authenticated stores share. Each answers nothing (or false) for a
// refusal and leaves the error to the store, whose error type says which rule was broken.

using CancellationCheck = std::function<void()>;

// The cache's owner-only folder that holds both stores' ready folders, staging and locks.
std::filesystem::path privateFolder(const std::filesystem::path& cache);
// Where the ready copy of the model at `commit` lives.
std::filesystem::path readyFolder(const std::filesystem::path& cache, const std::string& commit);

// Removes the entries of the private folder whose names hold `marker`, which interrupted
// installs left behind; true when any was removed. Failures are ignored: the leftovers are
// tried again by the next install.
bool removeStagingLeftovers(const std::filesystem::path& cache, const std::string& marker);

// Runs `body`, turning the file layer's errno failures into the store error `Failure`'s io case.
template <typename Failure, typename Body>
auto withIOErrors(Body&& body) {
    try {
        return body();
    } catch (const platform::SystemError& error) {
        throw Failure::io(std::strerror(error.errorNumber()));
    }
}

// Runs a shared step that answers false for a refusal: a refusal throws `refused`, a
// SystemError the store error `Failure`'s io case saying `ioFailure`.
template <typename Failure, typename Step>
void requireStep(Step&& step, const Failure& refused, const std::string& ioFailure) {
    bool done = false;
    try {
        done = step();
    } catch (const platform::SystemError&) {
        throw Failure::io(ioFailure);
    }
    if (!done) {
        throw refused;
    }
}

// Owned by the effective user, with no group or other permission bits.
bool isOwnerOnly(const struct stat& status);

// Opens without following a final link (non-blocking, close-on-exec); nothing unless the entry
// is a regular file and, when asked, owner-only. `status` receives the descriptor's status.
std::optional<platform::FileDescriptor> openRegularFile(const std::filesystem::path& file, bool requireOwnerOnly,
                                                        struct stat& status, int flags = O_RDONLY);

// Opens a folder without following a link; nothing unless it is a folder of the effective user
// (and, when asked, without group or other bits).
std::optional<platform::FileDescriptor> openFolder(const std::filesystem::path& folder, bool requireOwnerOnly);

// The whole of an owner-only regular file of 2 to `limit` bytes, such as a ready manifest;
// nothing for any other entry or size. Read failures are SystemErrors.
std::optional<std::string> readSmallOwnerOnlyFile(const std::filesystem::path& file, std::size_t limit);

// Makes the file's data durable; false when it cannot be opened as openRegularFile requires.
// A failed sync is a SystemError.
bool syncFile(const std::filesystem::path& file);

// Makes the folder's entries durable; false when it cannot be opened as openFolder requires.
// A failed sync is a SystemError.
bool syncFolder(const std::filesystem::path& folder, bool requireOwnerOnly);

// Takes the store's install lock, waiting for it, on `lockFile` (created 0600); the lock holds
// while the lease lives. Nothing unless the file is an owner-only regular file of the effective
// user; a failure to lock it is a SystemError.
std::optional<platform::FileLease> lockInstall(const std::filesystem::path& lockFile);

// Puts `staging` in the place of `ready`. An entry already at `ready` is first moved aside to
// ".<name>.invalid-<UUID>" beside it, put back when the move of `staging` fails (which throws a
// filesystem_error saying `failure`), and removed once `staging` is in place; `syncParent` then
// makes the moves durable.
void swapIntoPlace(const std::filesystem::path& staging, const std::filesystem::path& ready,
                   const std::function<void()>& syncParent, const std::string& failure);

// SHA-256 of the rest of the descriptor in 1 MiB chunks, as 64 lower-case hexadecimal digits;
// `check` runs before the first read and after every chunk. Read failures are SystemErrors.
std::string sha256Hex(int descriptor, const CancellationCheck& check, std::int64_t* bytesRead = nullptr);

// A fresh "<prefix><UUID>" name, upper-case UUID.
std::string uniqueName(const std::string& prefix);

// Removes a tree, ignoring failures.
void removeQuietly(const std::filesystem::path& entry);

}  // namespace tandrel::model_store
