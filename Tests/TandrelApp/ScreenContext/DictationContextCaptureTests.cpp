// The rules of the dictation context over an accessible tree held in memory: the text before the
// caret and its fallback, the password field, the browser location, the two formats and the
// meeting-source checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Support/FakeScreenContextDesktop.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"

namespace tandrel {
namespace {

using platform::AccessibleState;
using platform::AccessibleText;
using testing::FakeAccessibilityTree;
using FakeDesktop = testing::FakeScreenContextDesktop;
using testing::notesPID;

std::string letters(std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += static_cast<char>('a' + index % 26);
    }
    return text;
}

TEST(DictationContextCapture, ReadsTheTextBeforeTheCaretAndFallsBackToTheWholeValue) {
    struct Case {
        const char* name;
        std::size_t length;
        std::optional<std::int32_t> caret;
        std::optional<platform::AccessibleTextRange> selection;
        bool rangeReadable;
        std::function<std::string(const std::string&)> expected;
    };
    const std::vector<Case> cases{
        {"caret after 500 with a readable range: the 200 before it, no ellipsis", 700, 500, std::nullopt, true,
         [](const std::string& text) { return text.substr(300, 200); }},
        {"a selection starts the range, whatever the caret", 700, 650, platform::AccessibleTextRange{100, 120}, true,
         [](const std::string& text) { return text.substr(0, 100); }},
        {"caret at 0: the whole value of a short field", 40, 0, std::nullopt, true, [](const std::string& text) { return text; }},
        {"caret at 0 in 5000 characters: the last 200 after \"...\"", 5000, 0, std::nullopt, true,
         [](const std::string& text) { return "..." + text.substr(4800); }},
        {"5001 characters and no readable range: nothing", 5001, 300, std::nullopt, false, [](const std::string&) { return ""; }},
        {"no caret at all and a short value: the value", 12, std::nullopt, std::nullopt, true, [](const std::string& text) { return text; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktop desktop;
        const std::string text = letters(c.length);
        desktop.field().fullText = text;
        desktop.field().caret = c.caret;
        desktop.field().selection = c.selection;
        desktop.field().rangeReadable = c.rangeReadable;
        EXPECT_EQ(DictationContextCapture(desktop.desktop()).capture().documentContext, c.expected(text));
    }
}

TEST(DictationContextCapture, APasswordFieldGivesNoTextAtAll) {
    FakeDesktop desktop;
    desktop.field().fullText = "hunter2";
    desktop.field().caret = 7;
    desktop.field().selection = platform::AccessibleTextRange{0, 7};
    desktop.field().secure = true;
    const auto context = DictationContextCapture(desktop.desktop()).capture();
    EXPECT_EQ(context.documentContext, "");
    EXPECT_EQ(context.selectedText, "");
    EXPECT_EQ(DictationContextCapture::formatForStorage(context), "Notes|org.example.notes");
}

TEST(DictationContextCapture, NamesTheApplicationEvenWithoutAccessibilityOrAFrontApplication) {
    FakeDesktop desktop;
    desktop.field().fullText = "Dear team";
    desktop.field().caret = 9;
    const auto unreadable = DictationContextCapture(ScreenContextDesktop{[&] { return desktop.front; }, nullptr}).capture();
    EXPECT_EQ(unreadable, (DictationContext{"Notes", "org.example.notes", "", "", std::nullopt}));
    desktop.front.reset();
    EXPECT_EQ(DictationContextCapture(desktop.desktop()).capture(), (DictationContext{"Unknown", "", "", "", std::nullopt}));
}

TEST(DictationContextCapture, FormatsForThePromptAndForStorage) {
    struct Case {
        DictationContext context;
        const char* prompt;
        const char* storage;
    };
    const std::vector<Case> cases{
        {{"Notes", "org.example.notes", "", "", std::nullopt}, "App: Notes", "Notes|org.example.notes"},
        {{"Notes", "org.example.notes", "Dear team", "", std::nullopt}, "App: Notes\nDocument context: Dear team",
         "Notes|org.example.notes|doc:Dear team"},
        {{"Chrome", "com.google.Chrome", "", "", ""}, "App: Chrome ()", "Chrome|com.google.Chrome|"},
        {{"Chrome", "com.google.Chrome", "Hi", "team", "mail.example.com/inbox"},
         "App: Chrome (mail.example.com/inbox)\nDocument context: Hi\nSelected text: team",
         "Chrome|com.google.Chrome|mail.example.com/inbox|doc:Hi"},
        {{"A|B", "x", "", "only selected", std::nullopt}, "App: A|B\nSelected text: only selected", "A|B|x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictationContextCapture::formatForPrompt(c.context), c.prompt);
        EXPECT_EQ(DictationContextCapture::formatForStorage(c.context), c.storage);
    }
}

TEST(DictationContextCapture, ABrowserPageIsHostAndPathAndOtherApplicationsHaveNone) {
    EXPECT_EQ(DictationContextCapture::browserLocation("https://user:pw@meet.google.com:443/abc-defg?authuser=1#x"),
              "meet.google.com/abc-defg");
    EXPECT_EQ(DictationContextCapture::browserLocation("https://example.com"), "example.com");
    const std::string loose(150, 'w');
    EXPECT_EQ(DictationContextCapture::browserLocation(loose + " words"), std::string(100, 'w'));

    FakeDesktop desktop;
    desktop.tree->node("/app/window").document["DocURL"] = "https://mail.example.com/inbox?q=secret";
    EXPECT_EQ(DictationContextCapture(desktop.desktop()).capture().url, std::nullopt);
    desktop.front->bundleID = "org.mozilla.firefox";
    EXPECT_EQ(DictationContextCapture(desktop.desktop()).capture().url, "mail.example.com/inbox");
}

TEST(DictationContextCapture, TheMeetingSourceIsTheSameProcessStillPermittedInFront) {
    FakeDesktop desktop;
    const DictationContextCapture capture(desktop.desktop());
    const MeetingContextCaptureScope scope{"org.example.notes", std::nullopt, {}, std::nullopt};
    const auto source = capture.meetingSourceApplication(scope);
    ASSERT_TRUE(source.has_value());
    EXPECT_TRUE(capture.meetingSourceStillPermitted(scope, *source));
    EXPECT_FALSE(capture.meetingSourceApplication({"org.example.other", std::nullopt, {}, std::nullopt}));
    EXPECT_FALSE(capture.meetingSourceApplication({"org.example.notes", std::nullopt, {"org.example.notes"}, std::nullopt}));
    // Relaunched: another process under the same identity.
    desktop.front->processIdentifier = notesPID + 1;
    EXPECT_FALSE(capture.meetingSourceStillPermitted(scope, *source));
    desktop.front.reset();
    EXPECT_FALSE(capture.meetingSourceStillPermitted(scope, *source));
}

TEST(DictationContextCapture, TheFocusedMeetingWindowNeedsASize) {
    FakeDesktop desktop;
    const DictationContextCapture capture(desktop.desktop());
    EXPECT_EQ(capture.focusedMeetingWindow(*desktop.front), (MeetingFocusedWindow{40, 60, 900, 240, "Team Notes", std::nullopt}));
    desktop.tree->node("/app/window").extents = platform::AccessibleRect{40, 60, 0, 240};
    EXPECT_EQ(capture.focusedMeetingWindow(*desktop.front), std::nullopt);
}

TEST(ScreenContextCapture, PicksTheOneWindowListEntryOfTheFocusedWindow) {
    const MeetingFocusedWindow focused{100, 100, 800, 600, "  team notes ", std::nullopt};
    const auto window = [](std::uint32_t id, double x, double y, double width, double height, const char* title = "",
                           std::int32_t pid = notesPID, std::int32_t layer = 0) {
        return MeetingWindowCandidate{id, pid, layer, x, y, width, height, title};
    };
    struct Case {
        const char* name;
        std::vector<MeetingWindowCandidate> candidates;
        MeetingFocusedWindow focused;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Case> cases{
        {"the closest frame", {window(1, 100, 100, 800, 600), window(2, 120, 100, 800, 600)}, {100, 100, 800, 600, "", {}}, 1},
        {"a title match beats a closer frame", {window(1, 100, 100, 800, 600, "Other"), window(2, 130, 100, 800, 600, "Team Notes")}, focused, 2},
        {"titles match in any letter case", {window(1, 100, 100, 800, 600, "Other"), window(2, 130, 100, 800, 600, "RÉUNION")},
         {100, 100, 800, 600, " réunion ", {}}, 2},
        {"two equal frames are ambiguous", {window(1, 100, 100, 800, 600), window(2, 100, 100, 800, 600)}, {100, 100, 800, 600, "", {}}, std::nullopt},
        {"frames within half a point are ambiguous", {window(1, 100, 100, 800, 600), window(2, 100.4, 100, 800, 600)}, {100, 100, 800, 600, "", {}}, std::nullopt},
        {"another process or a floating panel is never picked",
         {window(1, 100, 100, 800, 600, "", notesPID + 1), window(2, 100, 100, 800, 600, "", notesPID, 3)}, {100, 100, 800, 600, "", {}}, std::nullopt},
        {"a distance of exactly 160 passes", {window(1, 260, 100, 800, 600)}, {100, 100, 800, 600, "", {}}, 1},
        {"74 % overlap is not enough, 75 % is",
         {window(1, 100, 100, 800, 600)}, {100, 100 + 600 * 0.26, 800, 600, "", {}}, std::nullopt},
        {"75 % overlap", {window(1, 100, 100, 800, 600)}, {100, 100 + 600 * 0.25, 800, 600, "", {}}, 1},
        {"a zero-sized focused window", {window(1, 100, 100, 800, 600)}, {100, 100, 0, 600, "", {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScreenContextCapture::focusedWindowID(c.candidates, notesPID, c.focused), c.expected);
    }
    // Just above 160 fails.
    EXPECT_EQ(ScreenContextCapture::focusedWindowID({window(1, 100, 100, 960, 600)}, notesPID, {100, 100, 800, 600, "", {}}), 1u);
    EXPECT_EQ(ScreenContextCapture::focusedWindowID({window(1, 100, 100, 960.5, 600)}, notesPID, {100, 100, 800, 600, "", {}}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
