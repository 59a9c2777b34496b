#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>

namespace tandrel::platform {

// Folders that only their owner may enter. A folder of ours is used only after it shows, without
// following a link, as a real folder of the expected user; a copy of this check elsewhere would
// drift, so every private folder of the system goes through here. Stateless; any thread.
class OwnerOnlyFolder {
public:
    OwnerOnlyFolder() = delete;

    enum class Found { created, alreadyPrivate, tightened };
    // What an existing folder with group or other permission bits gets: its bits removed, or a
    // refusal (tooOpen) where someone else may already have put something inside.
    enum class WhenTooOpen { tighten, refuse };

    // Creates `folder` and every missing parent at mode 0700, whatever the umask (existing parents
    // need only be folders). The folder itself, when it exists, must be a real folder (not a
    // symbolic link) owned by `owner`; an UntrustedEntryError says which rule it breaks. Answers
    // what was found, so that a caller can report a tightened folder.
    static Found ensure(const std::filesystem::path& folder, uid_t owner = ::geteuid(),
                        WhenTooOpen whenTooOpen = WhenTooOpen::tighten);

    // Creates every missing folder above `entry` at mode 0700 and leaves existing ones as they
    // are (a shared parent such as ~/.cache is not ours to tighten); for an entry that is about
    // to be moved or created in place.
    static void ensureParentsOf(const std::filesystem::path& entry);

    // Whether `folder` is already such a folder without group or other bits; an absent entry is
    // not. Changes nothing. An lstat failure other than ENOENT is a SystemError.
    static bool isPrivate(const std::filesystem::path& folder, uid_t owner = ::geteuid());
};

}  // namespace tandrel::platform
