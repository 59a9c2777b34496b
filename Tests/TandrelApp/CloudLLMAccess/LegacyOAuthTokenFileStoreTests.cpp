#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "TandrelApp/CloudLLMAccess/LegacyOAuthTokenFileStore.hpp"
#include "TandrelApp/CloudLLMAccess/OAuthCredentialPersistenceError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using PersistenceCase = OAuthCredentialPersistenceError::Case;

void writeFile(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ::chmod(file.c_str(), mode);
}

template <class Body>
std::optional<OAuthCredentialPersistenceError> failureOf(Body&& body) {
    try {
        body();
    } catch (const OAuthCredentialPersistenceError& error) {
        return error;
    }
    return std::nullopt;
}

const auto acceptAll = [](const std::string&) { return true; };
const auto refuseAll = [](const std::string&) { return false; };

class LegacyTokenFileTest : public ::testing::Test {
protected:
    fs::path file() const { return folder / "chatgpt-auth.json"; }
    fs::path quarantine() const { return folder / ".chatgpt-auth.json.oauth-delete"; }
    testing::TemporaryDirectory scratch;
    fs::path folder = scratch / "support";
    POSIXLegacyOAuthTokenFileStore store{folder / "chatgpt-auth.json"};
};

TEST_F(LegacyTokenFileTest, ReadsThePrivateFileWithItsIdentityAndCreatesThePrivateFolder) {
    EXPECT_FALSE(store.read());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(store.lockURL()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    writeFile(file(), "tokens");
    const std::optional<LegacyOAuthFileSource> source = store.read();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->data, "tokens");
    EXPECT_EQ(source->size, 6);
    EXPECT_EQ(source->permissions, 0600);
    EXPECT_EQ(source->digest.size(), 32u);
    EXPECT_EQ(store.quarantineName(), ".chatgpt-auth.json.oauth-delete");
}

TEST_F(LegacyTokenFileTest, RefusesFilesThatAreNotTheUsersPrivateRegularFile) {
    store.read();
    writeFile(scratch / "elsewhere", "tokens");
    struct Unsafe {
        const char* what;
        std::function<void()> make;
    };
    const Unsafe cases[] = {
        {"a symbolic link", [&] { fs::create_symlink(scratch / "elsewhere", file()); }},
        {"readable by others", [&] { writeFile(file(), "tokens", 0644); }},
        {"larger than 1 MiB", [&] { writeFile(file(), std::string(1024 * 1024 + 1, 'x')); }},
        {"a folder", [&] { fs::create_directory(file()); }},
    };
    for (const Unsafe& entry : cases) {
        entry.make();
        EXPECT_EQ(failureOf([&] { store.read(); })->errorCase(), PersistenceCase::unsafeLegacySource) << entry.what;
        EXPECT_EQ(failureOf([&] { store.deleteIfPresent(acceptAll, acceptAll); })->errorCase(), PersistenceCase::unsafeLegacySource)
            << entry.what;
        EXPECT_TRUE(fs::exists(fs::symlink_status(file()))) << entry.what << " was removed";
        fs::remove_all(file());
    }
}

TEST_F(LegacyTokenFileTest, AMissingFileReadsAsNothingAndCannotBeDeletedByIdentity) {
    EXPECT_FALSE(store.read());
    store.deleteIfPresent(acceptAll, acceptAll);
    EXPECT_EQ(failureOf([&] { store.deleteIfMatching(LegacyOAuthFileSource{}); })->errorCase(), PersistenceCase::unsafeLegacySource);
}

TEST_F(LegacyTokenFileTest, DeletesOnlyTheFileThatWasJudged) {
    store.read();
    writeFile(file(), "tokens");
    const LegacyOAuthFileSource judged = *store.read();
    // Replaced by another file (another inode and content) in between.
    fs::remove(file());
    writeFile(file(), "other tokens");
    EXPECT_EQ(failureOf([&] { store.deleteIfMatching(judged); })->errorCase(), PersistenceCase::unsafeLegacySource);
    EXPECT_TRUE(fs::exists(file()));

    const LegacyOAuthFileSource current = *store.read();
    store.deleteIfMatching(current);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(quarantine()));
}

TEST_F(LegacyTokenFileTest, AnAcceptorDecidesWhetherTheFileGoes) {
    store.read();
    writeFile(file(), "tokens");
    EXPECT_EQ(failureOf([&] { store.deleteIfPresent(refuseAll, acceptAll); })->errorCase(), PersistenceCase::unsafeLegacySource);
    EXPECT_TRUE(fs::exists(file()));
    store.deleteIfPresent(acceptAll, refuseAll);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(LegacyTokenFileTest, AnInterruptedDeletionIsFinishedOrUndoneByTheNextPass) {
    bool failAfterRename = true;
    POSIXLegacyOAuthTokenFileStore interrupted(file(), {}, [&] {
        if (failAfterRename) {
            throw OAuthCredentialPersistenceError::systemCall(EIO);
        }
    });
    interrupted.read();
    writeFile(file(), "tokens");
    EXPECT_EQ(failureOf([&] { interrupted.deleteIfPresent(acceptAll, acceptAll); })->errorCase(), PersistenceCase::systemCall);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fs::exists(quarantine()));
    // A leftover quarantine blocks reading until a deletion pass judges it.
    EXPECT_EQ(failureOf([&] { store.read(); })->errorCase(), PersistenceCase::unsafeLegacySource);

    // Refused: put back under its name, and reported.
    EXPECT_EQ(failureOf([&] { store.deleteIfPresent(acceptAll, refuseAll); })->errorCase(), PersistenceCase::unsafeLegacySource);
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(quarantine()));

    EXPECT_THROW(interrupted.deleteIfPresent(acceptAll, acceptAll), OAuthCredentialPersistenceError);
    // Accepted: finished.
    store.deleteIfPresent(acceptAll, acceptAll);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(fs::exists(quarantine()));
}

TEST_F(LegacyTokenFileTest, AnUnsafeLockOrFolderStopsEveryOperation) {
    store.read();
    ::chmod(store.lockURL().c_str(), 0644);
    EXPECT_EQ(failureOf([&] { store.read(); })->errorCase(), PersistenceCase::unsafeLegacySource);
    EXPECT_EQ(failureOf([&] { store.deleteIfPresent(acceptAll, acceptAll); })->errorCase(), PersistenceCase::unsafeLegacySource);
    ::chmod(store.lockURL().c_str(), 0600);

    const fs::path linked = scratch / "linked";
    fs::create_directory_symlink(folder, linked);
    POSIXLegacyOAuthTokenFileStore throughLink(linked / "chatgpt-auth.json");
    const auto failure = failureOf([&] { throughLink.read(); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), PersistenceCase::systemCall);
    EXPECT_EQ(failure->errorNumber(), ELOOP);
}

}  // namespace
}  // namespace tandrel
