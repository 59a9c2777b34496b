#include "Platform/Files/OwnerOnlyFolder.hpp"

#include <gtest/gtest.h>

#include "Files/ScratchFolder.hpp"
#include "Platform/Files/UntrustedEntryError.hpp"

namespace tandrel::platform {
namespace {

namespace fs = std::filesystem;
using Found = OwnerOnlyFolder::Found;
using Reason = UntrustedEntryError::Reason;
using testing::modeOf;

template <typename Body>
std::optional<Reason> refusalOf(Body&& body) {
    try {
        body();
    } catch (const UntrustedEntryError& error) {
        return error.reason();
    }
    return std::nullopt;
}

TEST(OwnerOnlyFolder, CreatesEveryMissingFolderOwnerOnlyWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        testing::ScratchFolder scratch;
        const testing::ScopedUmask umask(mask);
        EXPECT_EQ(OwnerOnlyFolder::ensure(scratch / "a/b/c/"), Found::created);
        for (const char* folder : {"a", "a/b", "a/b/c"}) {
            EXPECT_EQ(modeOf(scratch / folder), 0700u) << folder;
        }
        EXPECT_EQ(OwnerOnlyFolder::ensure(scratch / "a/b/c"), Found::alreadyPrivate);
        EXPECT_TRUE(OwnerOnlyFolder::isPrivate(scratch / "a/b/c"));
    }
}

TEST(OwnerOnlyFolder, TightensAFolderOthersMayEnterOrRefusesItWhenAsked) {
    testing::ScratchFolder scratch;
    fs::create_directory(scratch / "open");
    fs::permissions(scratch / "open", fs::perms(0755));
    EXPECT_FALSE(OwnerOnlyFolder::isPrivate(scratch / "open"));
    EXPECT_EQ(refusalOf([&] { OwnerOnlyFolder::ensure(scratch / "open", geteuid(), OwnerOnlyFolder::WhenTooOpen::refuse); }),
              Reason::tooOpen);
    EXPECT_EQ(modeOf(scratch / "open"), 0755u);
    EXPECT_EQ(OwnerOnlyFolder::ensure(scratch / "open"), Found::tightened);
    EXPECT_EQ(modeOf(scratch / "open"), 0700u);
}

// The folder itself is never reached through a link, and an existing parent may be one (home
// folders often are).
TEST(OwnerOnlyFolder, RefusesALinkAFileOrAForeignFolderInItsPlace) {
    testing::ScratchFolder scratch;
    fs::create_directory(scratch / "elsewhere");
    fs::permissions(scratch / "elsewhere", fs::perms(0755));
    fs::create_directory_symlink(scratch / "elsewhere", scratch / "link");
    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    testing::writeText(scratch / "file", "x");
    fs::create_directory(scratch / "theirs", scratch / "elsewhere");
    struct Case {
        const char* name;
        fs::path folder;
        uid_t owner;
        Reason reason;
    };
    const Case cases[] = {
        {"a link to a folder", scratch / "link", geteuid(), Reason::symbolicLink},
        {"a dangling link", scratch / "dangling", geteuid(), Reason::symbolicLink},
        {"a file", scratch / "file", geteuid(), Reason::notFolder},
        {"a file on the way", scratch / "file/below", geteuid(), Reason::notFolder},
        {"another user's folder", scratch / "theirs", geteuid() + 1, Reason::foreignOwner},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(refusalOf([&] { OwnerOnlyFolder::ensure(entry.folder, entry.owner); }), entry.reason);
        EXPECT_FALSE(OwnerOnlyFolder::isPrivate(entry.folder, entry.owner));
    }
    EXPECT_EQ(modeOf(scratch / "elsewhere"), 0755u);
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));

    EXPECT_EQ(OwnerOnlyFolder::ensure(scratch / "link/inside"), Found::created);
    EXPECT_EQ(modeOf(scratch / "elsewhere/inside"), 0700u);
}

}  // namespace
}  // namespace tandrel::platform
