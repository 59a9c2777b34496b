#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ArtifactTestSupport.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleStore.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Case = AuthenticatedModelBundleError::Case;
using testing::modeOf;

const std::map<std::string, std::string> contents{
    {"config.json", "{\"layers\": 4}"},
    {"onnx/model.onnx", "ONNX weights"},
    {"onnx/empty.bin", ""},
};

AuthenticatedModelBundleFile entry(const std::string& path, const std::string& bytes) {
    return {path, static_cast<std::int64_t>(bytes.size()), testing::sha256Of(bytes)};
}

AuthenticatedModelBundleArtifact bundleOf(const std::map<std::string, std::string>& files) {
    std::vector<AuthenticatedModelBundleFile> entries;
    for (const auto& [path, bytes] : files) {
        entries.push_back(entry(path, bytes));
    }
    return AuthenticatedModelBundleArtifact::make("privacy-filter", "kestrune/privacy-filter", testing::pinnedCommit,
                                                  entries);
}

struct BundleStore : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path cache = scratch / "models" / "privacy-filter";
    fs::path prepared = scratch / "prepared";
    AuthenticatedModelBundleArtifact artifact = bundleOf(contents);
    fs::path ready = cache / ".authenticated" / testing::pinnedCommit;

    void SetUp() override { prepare(contents); }
    void prepare(const std::map<std::string, std::string>& files) {
        fs::remove_all(prepared);
        for (const auto& [path, bytes] : files) {
            fs::create_directories((prepared / path).parent_path());
            testing::writeText(prepared / path, bytes);
        }
    }
    Case failureOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const AuthenticatedModelBundleError& error) {
            return error.errorCase();
        }
        ADD_FAILURE() << "no bundle error";
        return Case::io;
    }
};

TEST_F(BundleStore, InstallsExactlyTheAllowlistAsOwnerOnlyFilesAndFolders) {
    EXPECT_EQ(AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache), ready);
    EXPECT_EQ(modeOf(ready), 0700u);
    EXPECT_EQ(modeOf(ready / "onnx"), 0700u);
    EXPECT_EQ(modeOf(ready / "onnx" / "model.onnx"), 0600u);
    EXPECT_EQ(modeOf(ready / "bundle.ready.json"), 0600u);
    EXPECT_EQ(testing::readText(ready / "onnx" / "model.onnx"), "ONNX weights");
    EXPECT_TRUE(fs::exists(prepared / "config.json"));
    EXPECT_TRUE(AuthenticatedModelBundleStore::isReady(artifact, cache));
    EXPECT_EQ(AuthenticatedModelBundleStore::authenticateForRuntime(artifact, cache), ready);
    // A second install verifies and returns the ready bundle.
    EXPECT_EQ(AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache), ready);
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".bundle-staging-"), 0u);
}

TEST_F(BundleStore, APreparedFolderThatIsNotExactlyTheAllowlistFailsBeforeAnythingIsCopied) {
    struct Scenario {
        const char* name;
        std::function<void()> spoil;
        Case expected;
    };
    const std::vector<Scenario> scenarios{
        {"an extra file", [&] { testing::writeText(prepared / "extra.txt", "x"); }, Case::unexpectedContents},
        {"an extra folder", [&] { fs::create_directory(prepared / "cache"); }, Case::unexpectedContents},
        {"a missing file", [&] { fs::remove(prepared / "config.json"); }, Case::unexpectedContents},
        {"a symlinked entry",
         [&] {
             fs::remove(prepared / "config.json");
             testing::writeText(scratch / "elsewhere.json", contents.at("config.json"));
             fs::create_symlink(scratch / "elsewhere.json", prepared / "config.json");
         },
         Case::unsafeEntry},
        {"a file of another size", [&] { testing::writeText(prepared / "config.json", "{}"); }, Case::wrongSize},
    };
    for (const auto& scenario : scenarios) {
        prepare(contents);
        scenario.spoil();
        EXPECT_EQ(failureOf([&] { AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache); }), scenario.expected)
            << scenario.name;
        EXPECT_FALSE(fs::exists(cache / ".authenticated")) << scenario.name;
    }
}

TEST_F(BundleStore, AFileWhoseContentsDoNotMatchFailsAndLeavesTheReadyBundle) {
    AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache);
    auto other = contents;
    other["onnx/model.onnx"] = "ONNX weighTS";
    prepare(other);
    EXPECT_EQ(failureOf([&] { AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache); }), Case::wrongHash);
    EXPECT_EQ(testing::readText(ready / "onnx" / "model.onnx"), "ONNX weights");
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".bundle-staging-"), 0u);
}

TEST_F(BundleStore, ATamperedReadyBundleIsNotReady) {
    struct Scenario {
        const char* name;
        std::function<void()> spoil;
    };
    const std::vector<Scenario> scenarios{
        {"a stray hidden file", [&] { testing::writeText(ready / ".directory", "[Desktop Entry]"); }},
        {"a changed mode", [&] { fs::permissions(ready / "config.json", fs::perms::others_read, fs::perm_options::add); }},
        {"a changed size", [&] { testing::writeText(ready / "config.json", "{}"); }},
        {"a link in place of a file",
         [&] {
             fs::remove(ready / "config.json");
             fs::create_symlink(prepared / "config.json", ready / "config.json");
         }},
    };
    for (const auto& scenario : scenarios) {
        fs::remove_all(cache);
        AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache);
        scenario.spoil();
        EXPECT_FALSE(AuthenticatedModelBundleStore::isReady(artifact, cache)) << scenario.name;
        EXPECT_EQ(failureOf([&] { AuthenticatedModelBundleStore::authenticateForRuntime(artifact, cache); }), Case::incompleteInstall)
            << scenario.name;
    }
    fs::remove_all(cache);
    AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache);
    testing::writeText(ready / "onnx" / "model.onnx", "ONNX weighTS");
    fs::permissions(ready / "onnx" / "model.onnx", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    EXPECT_TRUE(AuthenticatedModelBundleStore::isReady(artifact, cache));
    EXPECT_EQ(failureOf([&] { AuthenticatedModelBundleStore::authenticateForRuntime(artifact, cache); }), Case::wrongHash);
}

TEST_F(BundleStore, ALeftoverStagingFolderIsRemovedByTheNextInstall) {
    fs::create_directories(cache / ".authenticated" / ("." + std::string(testing::pinnedCommit) + ".bundle-staging-X"));
    AuthenticatedModelBundleStore::installPreparedDirectory(prepared, artifact, cache);
    EXPECT_EQ(testing::entriesContaining(cache / ".authenticated", ".bundle-staging-"), 0u);
}

TEST(BundleShape, RefusesAllowlistsThatCannotBeInstalledSafely) {
    const std::string digest = testing::sha256Of("x");
    auto with = [&](std::vector<AuthenticatedModelBundleFile> files) {
        return AuthenticatedModelBundleArtifact::make("bundle", "kestrune/bundle", testing::pinnedCommit, files);
    };
    std::string seventeen = "a";
    for (int i = 0; i < 16; ++i) {
        seventeen += "/a";
    }
    struct Shape {
        const char* name;
        AuthenticatedModelBundleArtifact artifact;
        bool valid;
    };
    auto upper = with({{"a", 1, digest}});
    for (char& c : upper.files[0].sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::vector<Shape> shapes{
        {"plain", with({{"config.json", 1, digest}, {"onnx/model.onnx", 1, digest}}), true},
        {"an empty file beside another", with({{"a", 0, testing::sha256Of("")}, {"b", 1, digest}}), true},
        {"a file and a folder of one name", with({{"a", 1, digest}, {"a/x", 1, digest}}), false},
        {"a deeper clash", with({{"m/a", 1, digest}, {"m/a/b/c", 1, digest}}), false},
        {"a duplicate", with({{"a", 1, digest}, {"a", 1, digest}}), false},
        {"17 components", with({{seventeen, 1, digest}}), false},
        {"a 256-byte component", with({{std::string(256, 'a'), 1, digest}}), false},
        {"a 1025-byte path", with({{std::string(200, 'a') + "/" + std::string(200, 'a') + "/" + std::string(200, 'a') +
                                        "/" + std::string(200, 'a') + "/" + std::string(222, 'a'),
                                    1, digest}}),
         false},
        {"the manifest's name", with({{"bundle.ready.json", 1, digest}}), false},
        {"an upper-case digest", upper, false},
        {"only empty files", with({{"a", 0, testing::sha256Of("")}}), false},
        {"a doubled slash", with({{"a//b", 1, digest}}), false},
        {"a parent component", with({{"onnx/../x", 1, digest}}), false},
    };
    for (const auto& shape : shapes) {
        EXPECT_EQ(AuthenticatedModelBundleStore::validateManifestShape(shape.artifact), shape.valid) << shape.name;
    }
}

TEST(BundleManifest, PinsEveryListedFileToItsCommit) {
    const std::string digest = testing::sha256Of("x");
    auto artifact = AuthenticatedModelBundleArtifact::make("bundle", "kestrune/bundle", "ABCDEF0123456789ABCDEF0123456789ABCDEF01",
                                                           {{"tokenizer.json", 1, digest}, {"config.json", 1, digest}});
    EXPECT_EQ(artifact.files[0].relativePath, "config.json");
    EXPECT_EQ(artifact.commit, "abcdef0123456789abcdef0123456789abcdef01");
    const auto url = artifact.downloadURL(artifact.files[1]);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->substr(url->find("/kestrune/")),
              "/kestrune/bundle/resolve/abcdef0123456789abcdef0123456789abcdef01/tokenizer.json");
    EXPECT_FALSE(artifact.downloadURL({"tokenizer.json", 2, digest}));

    for (const char* repository : {"owner/name/extra", "owner", "/name", "owner/..", "own er/name"}) {
        auto other = artifact;
        other.repository = repository;
        EXPECT_FALSE(other.hasImmutableSource()) << repository;
    }
    auto shortCommit = artifact;
    shortCommit.commit.pop_back();
    EXPECT_FALSE(shortCommit.hasImmutableSource());
    auto letterG = artifact;
    letterG.commit.back() = 'g';
    EXPECT_FALSE(letterG.hasImmutableSource());
    EXPECT_EQ(AuthenticatedModelBundleArtifact::fromJSON(artifact.toJSON()), artifact);
}

}  // namespace
}  // namespace tandrel
