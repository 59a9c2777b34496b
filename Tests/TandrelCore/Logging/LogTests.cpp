#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

struct CapturedLog {
    std::vector<LogEmission> emissions;
    Log log{"test-tag", "TestCategory", [this](const LogEmission& emission) { emissions.push_back(emission); }};

    const std::string& line() const { return emissions.back().stderrLine; }
};

TEST(LogToken, SanitisesWholeTokensOnly) {
    const std::string ninetySix(96, 'a');
    const struct {
        std::string token;
        std::string expected;
    } cases[] = {
        {"", "invalid_token"},
        {ninetySix, ninetySix},
        {ninetySix + "a", "invalid_token"},
        {"has space", "invalid_token"},
        {"a/b", "invalid_token"},
        {"a=b", "invalid_token"},
        {"[a", "invalid_token"},
        {"a+b", "invalid_token"},
        {"line\nbreak", "invalid_token"},
        {"caf\xC3\xA9", "invalid_token"},
        {"Mixed-Case.with:all_allowed-09", "Mixed-Case.with:all_allowed-09"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(sanitizedLogToken(testCase.token), testCase.expected) << testCase.token;
    }
}

TEST(LogLine, WithoutFieldsIsTagAndEvent) {
    CapturedLog captured;
    captured.log.publicNotice("support_directory_migrated");
    EXPECT_EQ(captured.line(), "[test-tag] support_directory_migrated");
}

TEST(LogLine, WritesTypedFieldsInCallerOrder) {
    CapturedLog captured;
    captured.log.publicNotice("event", {LogPublicField::count("n", -3), LogPublicField::bytes("size", 0),
                                        LogPublicField::flag("ok", true), LogPublicField::flag("bad", false),
                                        LogPublicField::statusCode(404), LogPublicField::errorCode(-2),
                                        LogPublicField::constant("mode", "fast_path"),
                                        LogPublicField::milliseconds("elapsed", 1200)});
    EXPECT_EQ(captured.line(),
              "[test-tag] event n=-3 size=0 ok=true bad=false status=404 error_code=-2 mode=fast_path elapsed=1200");
}

TEST(LogLine, DropsRepeatedKeysAndMarksThemOnce) {
    CapturedLog captured;
    captured.log.publicNotice("event", {LogPublicField::count("a", 1), LogPublicField::count("b", 2),
                                        LogPublicField::count("a", 3), LogPublicField::count("a", 4)});
    EXPECT_EQ(captured.line(), "[test-tag] event a=1 b=2 duplicate_field=true");

    captured.log.publicNotice("event", {LogPublicField::count("bad key", 1), LogPublicField::count("bad/key", 2)});
    EXPECT_EQ(captured.line(), "[test-tag] event invalid_token=1 duplicate_field=true");
}

TEST(LogLine, InvalidEventAndConstantBecomeInvalidToken) {
    CapturedLog captured;
    captured.log.publicError("bad event", {LogPublicField::constant("reason", "not allowed")});
    EXPECT_EQ(captured.line(), "[test-tag] invalid_token reason=invalid_token");
}

TEST(LogLine, CorrelationCarriesTheLowerCaseIdentifierUnchanged) {
    CapturedLog captured;
    const LogCorrelationID id = LogCorrelationID::fresh();
    EXPECT_TRUE(std::regex_match(id.diagnosticToken(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    captured.log.publicNotice("first", {LogPublicField::correlation(id)});
    captured.log.publicNotice("second", {LogPublicField::correlation(id)});
    EXPECT_EQ(captured.emissions[0].stderrLine, "[test-tag] first correlation=" + id.diagnosticToken());
    EXPECT_EQ(captured.emissions[1].stderrLine, "[test-tag] second correlation=" + id.diagnosticToken());
    EXPECT_NE(LogCorrelationID::fresh(), id);
}

TEST(LogLine, LegacyOperationsNeverWriteTheirText) {
    CapturedLog captured;
    captured.log.notice("secret transcript text");
    captured.log.error("secret transcript text");
    captured.log.raw("secret transcript text");
    captured.log.rawError("secret transcript text");
    ASSERT_EQ(captured.emissions.size(), 4u);
    EXPECT_EQ(captured.emissions[0], (LogEmission{LogLevel::notice, "test-tag", "TestCategory",
                                                  "[test-tag] legacy_notice_redacted", "[test-tag] legacy_notice_redacted"}));
    EXPECT_EQ(captured.emissions[1].level, LogLevel::error);
    EXPECT_EQ(captured.emissions[1].stderrLine, "[test-tag] legacy_error_redacted");
    EXPECT_EQ(captured.emissions[2].stderrLine, "[test-tag] legacy_raw_redacted");
    EXPECT_EQ(captured.emissions[3].stderrLine, "[test-tag] legacy_raw_error_redacted");
}

TEST(LogLine, ErrorAndNoticeShareTheirText) {
    CapturedLog captured;
    captured.log.publicNotice("same", {LogPublicField::count("n", 1)});
    captured.log.publicError("same", {LogPublicField::count("n", 1)});
    EXPECT_EQ(captured.emissions[0].stderrLine, captured.emissions[1].stderrLine);
    EXPECT_EQ(captured.emissions[0].publicLine, captured.emissions[0].stderrLine);
    EXPECT_NE(captured.emissions[0].level, captured.emissions[1].level);
}

TEST(LogCategories, KeepTheirExactTagsAndCategoryNames) {
    const struct {
        const Log& log;
        std::string tag;
        std::string category;
    } cases[] = {
        {Log::app(), "tandrel", "Tandrel"},
        {Log::audioImport(), "import", "Import"},
        {Log::postInstallChecker(), "PostInstallChecker", "PostInstallChecker"},
        {Log::streamingVad(), "streaming-vad", "StreamingVadController"},
        {Log::cua(), "cua", "CUA"},
        {Log::whisperRun(), "whisperrun", "WhisperRun"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.log.tag(), testCase.tag);
        EXPECT_EQ(testCase.log.category(), testCase.category);
    }
#define TANDREL_COUNT_CATEGORY(member, tag, category) +1
    EXPECT_EQ(0 TANDREL_LOG_CATEGORIES(TANDREL_COUNT_CATEGORY), 49);
#undef TANDREL_COUNT_CATEGORY
    EXPECT_EQ(Log::subsystem, "com.pavik.tandrel");
}

TEST(ProductionLogSink, WritesOneExactLinePerEventToStandardError) {
    testing::StandardErrorCapture capture;
    Log::paths().publicNotice("support_directory_migrated");
    Log::paths().publicError("model_cache_migration_failed", {LogPublicField::count("attempt", 2)});
    EXPECT_EQ(capture.finish(),
              "[paths] support_directory_migrated\n[paths] model_cache_migration_failed attempt=2\n");
}

}  // namespace
}  // namespace tandrel
