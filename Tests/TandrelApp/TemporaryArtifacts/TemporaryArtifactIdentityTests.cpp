#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactCategory.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactIdentity.hpp"

namespace tandrel {
namespace {

TEST(TemporaryArtifactIdentityTest, NamesTheInstallationFolderBySafeComponentAndHash) {
    AppIdentity release;
    release.buildKind = AppIdentity::BuildKind::release;
    const TemporaryArtifactIdentity application = TemporaryArtifactIdentity::application(release);
    EXPECT_EQ(application, (TemporaryArtifactIdentity{"unbundled", "Velloro"}));
    EXPECT_EQ(application.metadataValue(), "bundle=9:unbundled;support=7:Velloro");
    EXPECT_EQ(application.folderName(), "unbundled-Velloro-7f06c9bd536e913f");

    // Equal safe components, different identities: the hash keeps them apart.
    const TemporaryArtifactIdentity dotted{"com.pavik", "tandrel"};
    const TemporaryArtifactIdentity dashed{"com-pavik", "tandrel"};
    EXPECT_EQ(TemporaryArtifactIdentity::safeComponent("com.pavik-tandrel"), "com-pavik-tandrel");
    EXPECT_NE(dotted.folderName(), dashed.folderName());
    EXPECT_EQ(dotted.folderName().rfind("com-pavik-tandrel-", 0), 0u);
}

// Each channel's support folder names its own identity, so no channel collects another's sessions.
TEST(TemporaryArtifactIdentityTest, FollowsTheChannelOfTheBuild) {
    struct Case {
        AppIdentity::BuildKind kind;
        std::optional<std::string> supportOverride;
        const char* supportDirectoryName;
    };
    const Case cases[] = {
        {AppIdentity::BuildKind::release, std::nullopt, "Velloro"},
        {AppIdentity::BuildKind::release, "Velloro Alpha", "Velloro"},
        {AppIdentity::BuildKind::development, std::nullopt, "Velloro Dev"},
        {AppIdentity::BuildKind::development, "Velloro Alpha", "Velloro Alpha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.supportDirectoryName);
        AppIdentity build;
        build.buildKind = c.kind;
        build.supportDirectoryOverride = c.supportOverride;
        EXPECT_EQ(TemporaryArtifactIdentity::application(build), (TemporaryArtifactIdentity{"unbundled", c.supportDirectoryName}));
    }
    // The test programs are development builds; the running one reads the override anew.
    ASSERT_EQ(std::getenv("TANDREL_APP_SUPPORT_DIRECTORY_NAME"), nullptr);
    EXPECT_EQ(TemporaryArtifactIdentity::application().supportDirectoryName, "Velloro Dev");
    setenv("TANDREL_APP_SUPPORT_DIRECTORY_NAME", "Velloro Alpha", 1);
    EXPECT_EQ(TemporaryArtifactIdentity::application().supportDirectoryName, "Velloro Alpha");
    unsetenv("TANDREL_APP_SUPPORT_DIRECTORY_NAME");
}

TEST(TemporaryArtifactIdentityTest, CountsUserPerceivedCharacters) {
    // "é" written as e + combining acute is one character of three bytes.
    const TemporaryArtifactIdentity identity{"e\xCC\x81", "Caf\xC3\xA9"};
    EXPECT_EQ(identity.metadataValue(), "bundle=1:e\xCC\x81;support=4:Caf\xC3\xA9");
}

TEST(TemporaryArtifactIdentityTest, SafeComponentKeepsLettersMarksDigitsDashAndUnderscore) {
    const std::pair<std::string, std::string> cases[] = {
        {"My App (Beta)/x", "My-App-Beta-x"},
        {"---", "app"},
        {"", "app"},
        {"  a..b__c  ", "a-b__c"},
        {"Z\xC3\xBCrich Notizen 2", "Z\xC3\xBCrich-Notizen-2"},
        {std::string(80, 'a'), std::string(72, 'a')},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TemporaryArtifactIdentity::safeComponent(text), expected) << text;
    }
    // The cut counts user-perceived characters, never splitting one.
    std::string decomposed;
    for (int index = 0; index < 73; ++index) {
        decomposed += "e\xCC\x81";
    }
    std::string expected;
    for (int index = 0; index < 72; ++index) {
        expected += "e\xCC\x81";
    }
    EXPECT_EQ(TemporaryArtifactIdentity::safeComponent(decomposed), expected);
}

TEST(TemporaryArtifactIdentityTest, FNV1aIsSixteenLowerCaseDigits) {
    EXPECT_EQ(TemporaryArtifactIdentity::fnv1a64(""), "cbf29ce484222325");
    EXPECT_EQ(TemporaryArtifactIdentity::fnv1a64("a"), "af63dc4c8601ec8c");
}

TEST(TemporaryArtifactCategoryTest, RawValuesNameTheSixFolders) {
    const std::vector<std::string> expected = {"system-audio",  "retained-recording",   "raw-microphone",
                                               "meeting-microphone-chunks", "meeting-system-chunks", "app-scoped-microphone"};
    std::vector<std::string> names;
    for (const auto category : allTemporaryArtifactCategories) {
        names.emplace_back(rawValue(category));
        EXPECT_EQ(temporaryArtifactCategoryFromRawValue(rawValue(category)), category);
    }
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(temporaryArtifactCategoryFromRawValue("System-Audio"));
    EXPECT_FALSE(temporaryArtifactCategoryFromRawValue("system-audio "));
}

}  // namespace
}  // namespace tandrel
