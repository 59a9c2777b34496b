// The title band's controls, the search results and their matching, the theme and the
// statistics header, without a display.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <ctime>

#include "Concurrency/ManualExecutor.hpp"
#include "DashboardTestSupport.hpp"
#include "TandrelApp/AppShell/Theme.hpp"
#include "TandrelApp/LibraryViews/DashboardHeaderControls.hpp"
#include "TandrelApp/LibraryViews/SearchResultsModel.hpp"
#include "TandrelApp/LibraryViews/SearchTextMatching.hpp"
#include "TandrelApp/LibraryViews/StatsHeaderModel.hpp"
#include "TandrelApp/LibraryViews/SymbolGlyphs.hpp"
#include "TandrelApp/LibraryViews/ThemeModel.hpp"
#include "TandrelApp/LibraryViews/TitlebarSearchFieldModel.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

using testing::RecordedDashboardActions;

struct ControlsFixture {
    ControlsFixture() { state.setDatabaseAvailability(DatabaseAvailabilityState::available()); }
    ManualExecutor main;
    AppState state{main};
    RecordedDashboardActions actions{state};
};

TEST(DashboardHeaderControls, FollowTheRecordingStateAndStopWithTheWindowsReason)
{
    struct Case {
        bool recording, starting, paused;
        bool recordEnabled;
        const char* recordHelp;
        bool pauseEnabled;
        const char* pauseSymbol;
        const char* pauseHelp;
    };
    const Case cases[] = {
        {false, false, false, true, "Start recording", false, "pause.fill", "Pause recording"},
        {false, true, false, false, "A recording is already active", false, "pause.fill", "Pause recording"},
        {true, false, false, false, "A recording is already active", true, "pause.fill", "Pause recording"},
        {true, false, true, false, "A recording is already active", true, "play.fill", "Resume recording"},
    };
    for (const Case& c : cases) {
        const auto controls = DashboardRecordingControlsState::of(c.recording, c.starting, c.paused);
        EXPECT_EQ(controls.recordEnabled, c.recordEnabled);
        EXPECT_EQ(controls.recordHelp, c.recordHelp);
        EXPECT_EQ(controls.pauseEnabled, c.pauseEnabled);
        EXPECT_EQ(controls.stopEnabled, c.recording);
        EXPECT_EQ(controls.pauseSymbol, c.pauseSymbol);
        EXPECT_EQ(controls.pauseHelp, c.pauseHelp);
    }

    ControlsFixture f;
    DashboardHeaderControls header(f.state, f.actions);
    header.stop();
    header.record();
    f.state.setIsMeetingRecording(true);
    header.record();
    header.togglePause();
    header.stop();
    EXPECT_EQ(f.actions.calls, (std::vector<std::string>{"quickNote", "togglePause", "stop:meetings_ui"}))
        << "disabled controls do nothing";
}

TEST(TitlebarSearchField, KeepsWhatWasTypedAndMapsTheKeys)
{
    ControlsFixture f;
    bool dismissed = false;
    TitlebarSearchFieldModel field(f.state, f.actions, [&] { dismissed = true; });
    for (const char* typed : {"team", "team ", "team m"}) {
        field.edited(QString::fromUtf8(typed));
        EXPECT_EQ(field.text(), QString::fromUtf8(typed)) << "the stored query is trimmed, the typed text is not";
    }
    EXPECT_EQ(f.state.searchQuery(), "team m");
    EXPECT_TRUE(field.clearButtonVisible());

    f.actions.performSearch("budget");  // a history step elsewhere
    EXPECT_EQ(field.text(), QStringLiteral("budget"));

    EXPECT_FALSE(field.moveHighlight(1)) << "no results: the key stays with the field";
    f.actions.highlightMoves = true;
    EXPECT_TRUE(field.moveHighlight(-1));
    EXPECT_TRUE(field.activateHighlight());

    const int token = field.focusToken();
    field.clear();
    EXPECT_EQ(field.focusToken(), token + 1) << "clearing puts the focus back";
    EXPECT_EQ(field.text(), QString());

    f.state.setFocusSearchField(true);
    EXPECT_EQ(field.focusToken(), token + 2);
    EXPECT_FALSE(f.state.focusSearchField()) << "the request is consumed";

    field.cancel();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(f.actions.calls.back(), "search:");
}

TEST(SearchTextMatching, IgnoresCaseAndDiacriticsAndKeepsTheTextsOwnPositions)
{
    using Ranges = std::vector<std::pair<qsizetype, qsizetype>>;
    EXPECT_EQ(foldedMatchRanges(QStringLiteral("Résumé and RESUME"), QStringLiteral(" resume ")), (Ranges{{0, 6}, {11, 17}}));
    EXPECT_EQ(foldedMatchRanges(QStringLiteral("Die Straße"), QStringLiteral("strasse")), (Ranges{{4, 10}}));
    EXPECT_EQ(foldedMatchRanges(QStringLiteral("Cafe\u0301 noir"), QStringLiteral("café")), (Ranges{{0, 5}}))
        << "a combining accent belongs to its letter";
    EXPECT_TRUE(foldedMatchRanges(QStringLiteral("anything"), QStringLiteral("  ")).empty());
    EXPECT_EQ(highlightedMatchesHTML(QStringLiteral("a <b> Team"), QStringLiteral("team"), QStringLiteral("#ff0000")),
              QStringLiteral("a &lt;b&gt; <font color=\"#ff0000\">Team</font>"));
}

TEST(SearchResultsModel, ListsMeetingsThenDictationsByRangesAndOpensEach)
{
    ControlsFixture f;
    SearchResultsModel results(f.state, f.actions, [] { return QStringLiteral("#377aff"); });
    QAbstractItemModelTester tester(&results, QAbstractItemModelTester::FailureReportingMode::Fatal);

    f.actions.performSearch("budget");
    EXPECT_EQ(results.emptyText(), QString::fromUtf8("No results for \u201Cbudget\u201D"));

    f.actions.performSearch("team meeting");
    f.state.setSearchResultMeetings({testing::meetingRow(1, "Team meeting"), testing::meetingRow(2, "Weekly team meeting")});
    f.state.setSearchResultDictations({testing::dictationRow(5, "notes from the team meeting", "voice_note")});
    ASSERT_EQ(results.rowCount(), 3);
    EXPECT_EQ(results.emptyText(), QString());
    EXPECT_EQ(results.data(results.index(0), SearchResultsModel::identifierRole), QStringLiteral("search.meeting.1"));
    EXPECT_EQ(results.data(results.index(2), SearchResultsModel::titleRole), QStringLiteral("Voice Note"));
    EXPECT_EQ(results.data(results.index(2), SearchResultsModel::hintRole), QStringLiteral("Copies dictation"));

    int removed = 0;
    QObject::connect(&results, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        removed += last - first + 1;
    });
    f.state.setSearchResultMeetings({testing::meetingRow(2, "Weekly team meeting")});
    EXPECT_EQ(removed, 1) << "only the row that went is removed";
    ASSERT_EQ(results.rowCount(), 2);

    f.state.setSearchHighlightIndex(1);
    EXPECT_EQ(results.highlightedRow(), 1);
    results.open(0);
    results.open(1);
    EXPECT_EQ(f.actions.calls.back(), "copy:notes from the team meeting");
    EXPECT_NE(std::find(f.actions.calls.begin(), f.actions.calls.end(), "document:2"), f.actions.calls.end());
}

// A local time of a fixed day, so that the day words do not depend on the machine's zone.
Date localMoment(int day, int hour, int minute)
{
    std::tm local{};
    local.tm_year = 126;  // 2026
    local.tm_mon = 11;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return dateFromSecondsSince1970(static_cast<double>(std::mktime(&local)));
}

TEST(SearchResultsModel, TellsWhenEachResultWasMadeInLocalTime)
{
    const Date now = localMoment(17, 15, 0);
    EXPECT_EQ(searchResultTimeText(iso8601Text(localMoment(17, 9, 15)), now), QStringLiteral("Today, 09:15"));
    EXPECT_EQ(searchResultTimeText(iso8601Text(localMoment(16, 18, 2)), now), QStringLiteral("Yesterday, 18:02"));
    const QString older = searchResultTimeText(iso8601Text(localMoment(3, 7, 5)), now);
    EXPECT_TRUE(older.endsWith(QStringLiteral(", 07:05"))) << older.toStdString();
    EXPECT_FALSE(older.startsWith(QStringLiteral("Today"))) << older.toStdString();
    EXPECT_EQ(searchResultTimeText(*iso8601MillisecondText(localMoment(17, 9, 15)), now), QStringLiteral("Today, 09:15"))
        << "a dictation's time may carry milliseconds";
    EXPECT_EQ(searchResultTimeText("not a time", now), QStringLiteral("not a time"));

    ControlsFixture f;
    SearchResultsModel results(f.state, f.actions, [] { return QStringLiteral("#377aff"); }, [now] { return now; });
    f.actions.performSearch("team");
    MeetingRecord meeting = testing::meetingRow(1, "Team meeting");
    meeting.startTime = iso8601Text(localMoment(17, 10, 30));
    f.state.setSearchResultMeetings({meeting});
    ASSERT_EQ(results.rowCount(), 1);
    EXPECT_EQ(results.data(results.index(0), SearchResultsModel::metadataRole), QStringLiteral("Today, 10:30"));
}

TEST(Theme, AccentOverrideReadsTheLow24BitsOfOneHexNumber)
{
    const struct {
        std::optional<std::string> hex;
        std::optional<std::uint32_t> rgb;
    } cases[] = {
        {std::nullopt, std::nullopt}, {"", std::nullopt},          {"###", std::nullopt},   {"#FF8800", 0xFF8800},
        {"ff#88#00", 0xFF8800},       {"FFF", 0x000FFF},           {"12345678", 0x345678},  {"+abc", 0xABC},
        {"FF 88 00", std::nullopt},   {"0x12", std::nullopt},      {"fffffffffffffffff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Theme::accentOverrideRGB(c.hex), c.rgb) << c.hex.value_or("(absent)");
    }
}

TEST(ThemeModel, TheSettingForcesASchemeElseThePortalElseThePalette)
{
    ControlsFixture f;
    bool paletteDark = true;
    ThemeModel theme(f.state, [&] { return paletteDark; });
    EXPECT_TRUE(theme.isDark()) << "without the portal's word, the palette decides";
    EXPECT_EQ(theme.backgroundBase(), QColor(0x1E, 0x1E, 0x21));

    theme.setDesktopAppearance({platform::DesktopAppearance::ColorScheme::light, false});
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(theme.backgroundBase(), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_TRUE(theme.reduceMotion()) << "animations off reduce motion";
    EXPECT_EQ(theme.accent(), QColor(0x37, 0x7A, 0xFF));

    AppConfig config = f.state.config();
    config.appearancePreference = AppearancePreference::dark;
    config.recordingColorHex = "FFF";
    f.state.setConfig(config);
    EXPECT_TRUE(theme.isDark()) << "the setting wins over the portal";
    EXPECT_EQ(theme.accent(), QColor(0, 15, 255));
    config.recordingColorHex = "1e1e2e";
    f.state.setConfig(config);
    EXPECT_EQ(theme.accent(), QColor(0x4C, 0x8D, 0xFF)) << "the default accent of the dark scheme";
}

TEST(StatsHeader, FormatsTheFourCards)
{
    const struct {
        std::int64_t words;
        const char* text;
    } words[] = {{0, "0"}, {999, "999"}, {1000, "1.0k"}, {12345, "12.3k"}, {1000000, "1000.0k"}};
    for (const auto& c : words) {
        EXPECT_EQ(wordsDictatedText(c.words), c.text);
    }
    DictationStats dictations{};
    dictations.currentStreakDays = 1;
    dictations.averageWPM = 42.6;
    MeetingStats meetings{};
    meetings.totalMeetings = 4;
    const auto cards = statCards(dictations, meetings);
    EXPECT_EQ(cards[0].value, "1");
    EXPECT_EQ(cards[0].label, "day streak");
    EXPECT_EQ(cards[2].value, "43");
    EXPECT_EQ(cards[3].value, "4");

    ControlsFixture f;
    StatsHeaderModel header(f.state);
    QAbstractItemModelTester tester(&header, QAbstractItemModelTester::FailureReportingMode::Fatal);
    dictations.totalWords = 12345;
    f.state.setDictationStats(dictations);
    EXPECT_EQ(header.data(header.index(1), StatsHeaderModel::valueRole), QStringLiteral("12.3k"));
}

TEST(SymbolGlyphs, NamesDrawThroughTheTableAndUnknownNamesDrawNothing)
{
    EXPECT_EQ(symbolGlyph("magnifyingglass"), QString(QChar(0xe8b6)));
    EXPECT_EQ(symbolGlyph("gearshape.fill"), QString(QChar(0xe8b8)));
    EXPECT_TRUE(symbolGlyph("no.such.symbol").isEmpty());
}

}  // namespace
}  // namespace tandrel
