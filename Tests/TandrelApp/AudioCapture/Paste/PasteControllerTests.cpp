#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Clipboard/XClipboard.hpp"
#include "Platform/X11/XConnection.hpp"
#include "Platform/X11/XSyntheticKeyboard.hpp"
#include "TandrelApp/AudioCapture/PasteController.hpp"
#include "TandrelApp/AudioCapture/SystemPasteboard.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

// A clipboard in memory whose items the tests set and read directly.
class MemoryPasteboard : public PasteboardProviding {
public:
    std::int64_t changeCount() const override { return count; }
    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override {
        if (items.empty()) {
            return std::nullopt;
        }
        return items;
    }
    std::int64_t clearContents() override {
        items.clear();
        return ++count;
    }
    bool setString(const std::string& text, const std::string& type) override {
        items.push_back({{type, text}});
        ++count;
        return acceptsWrites;
    }
    bool writeObjects(const SavedClipboard& saved) override {
        for (const SavedPasteboardItem& item : saved) {
            PasteboardItem written;
            for (const auto& [type, data] : item) {
                written.push_back({type, data});
            }
            items.push_back(std::move(written));
        }
        ++count;
        return true;
    }
    // What another application copying would do.
    void copyElsewhere(const std::string& text) {
        items = {{{"text/plain", text}}};
        ++count;
    }

    std::vector<PasteboardItem> items;
    std::int64_t count = 0;
    bool acceptsWrites = true;
};

// Scheduled work kept in order, run when the test says.
struct ManualSchedule {
    std::vector<std::pair<double, PasteController::Work>> pending;
    PasteController::Schedule schedule() {
        return [this](double delay, PasteController::Work work) { pending.emplace_back(delay, std::move(work)); };
    }
    // Runs the oldest work and returns its delay.
    double runNext() {
        auto [delay, work] = std::move(pending.front());
        pending.erase(pending.begin());
        work();
        return delay;
    }
};

TEST(PasteControllerLogicTest, AnEmptyTextTouchesNeitherTheClipboardNorTheKeyboard)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    pasteboard->copyElsewhere("kept");
    ManualSchedule schedule;
    int chords = 0;
    PasteController::paste("", pasteboard, [&] { return ++chords > 0; }, schedule.schedule());
    EXPECT_EQ(pasteboard->count, 1);
    EXPECT_TRUE(schedule.pending.empty());
    EXPECT_EQ(chords, 0);
}

TEST(PasteControllerLogicTest, TheChordComesAfterFiftyMillisecondsAndTheRestoreHalfASecondLater)
{
    const SavedClipboard severalItems = {{{"text/plain", "one"}, {"text/html", "<b>one</b>"}}, {{"image/png", "PNG"}}};
    const struct {
        const char* name;
        SavedClipboard before;
    } cases[] = {{"empty clipboard", {}}, {"several items with several types", severalItems}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto pasteboard = std::make_shared<MemoryPasteboard>();
        pasteboard->writeObjects(testCase.before);
        ManualSchedule schedule;
        std::vector<std::string> onClipboardAtChord;
        PasteController::paste("hello", pasteboard,
                               [&] {
                                   onClipboardAtChord.push_back(*pasteboard->items.at(0).at(0).data);
                                   return true;
                               },
                               schedule.schedule());
        EXPECT_EQ(schedule.runNext(), 0.05);
        EXPECT_EQ(onClipboardAtChord, std::vector<std::string>{"hello"});
        EXPECT_EQ(schedule.runNext(), 0.5);
        EXPECT_EQ(PasteController::saveClipboard(*pasteboard), testCase.before);
        EXPECT_EQ(pasteboard->pasteboardItems().has_value(), !testCase.before.empty());
    }
}

TEST(PasteControllerLogicTest, ACopyMadeBeforeTheRestoreStaysAndOfTwoQuickPastesTheLaterOneRestores)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    pasteboard->copyElsewhere("earlier");
    ManualSchedule schedule;
    PasteController::paste("hello", pasteboard, [] { return true; }, schedule.schedule());
    schedule.runNext();
    pasteboard->copyElsewhere("copied meanwhile");
    schedule.runNext();
    EXPECT_EQ(PasteController::saveClipboard(*pasteboard), (SavedClipboard{{{"text/plain", "copied meanwhile"}}}));

    PasteController::paste("first", pasteboard, [] { return true; }, schedule.schedule());
    PasteController::paste("second", pasteboard, [] { return true; }, schedule.schedule());
    while (!schedule.pending.empty()) {
        schedule.runNext();
    }
    // The second paste saved the first's text; the first's restore saw a newer write.
    EXPECT_EQ(PasteController::saveClipboard(*pasteboard), (SavedClipboard{{{"text/plain", "first"}}}));
}

TEST(PasteControllerLogicTest, APasteThatCannotHappenLeavesTheTextOnTheClipboardAndSaysSoOnce)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    pasteboard->copyElsewhere("earlier");
    ManualSchedule schedule;
    std::vector<std::string> notices;
    PasteController::paste("hello", pasteboard, [] { return false; }, schedule.schedule(),
                           [&](std::string_view message) { notices.emplace_back(message); });
    while (!schedule.pending.empty()) {
        schedule.runNext();
    }
    EXPECT_EQ(notices, std::vector<std::string>{"Dictation is on the clipboard: press Ctrl+V"});
    EXPECT_EQ(PasteController::saveClipboard(*pasteboard), (SavedClipboard{{{"text/plain", "hello"}}}));
}

TEST(PasteControllerLogicTest, AClipboardThatRefusesTheTextGetsItsContentBackAndNoChordIsSent)
{
    auto pasteboard = std::make_shared<MemoryPasteboard>();
    pasteboard->copyElsewhere("earlier");
    pasteboard->acceptsWrites = false;
    ManualSchedule schedule;
    std::vector<std::string> notices;
    PasteController::paste("hello", pasteboard, [] { return true; }, schedule.schedule(),
                           [&](std::string_view message) { notices.emplace_back(message); });
    EXPECT_TRUE(schedule.pending.empty());
    EXPECT_EQ(notices, std::vector<std::string>{"Dictation could not be put on the clipboard, so nothing was pasted"});
    EXPECT_EQ(PasteController::saveClipboard(*pasteboard), (SavedClipboard{{{"text/plain", "earlier"}}}));

    // Without an X display there is no clipboard at all.
    notices.clear();
    PasteController::paste("hello", nullptr, [] { return true; }, schedule.schedule(),
                           [&](std::string_view message) { notices.emplace_back(message); });
    EXPECT_TRUE(schedule.pending.empty());
    EXPECT_EQ(notices, std::vector<std::string>{"Dictation could not be put on the clipboard, so nothing was pasted"});
}

TEST(PasteControllerLogicTest, TypingSendsOneKeysymPerCharacterWithReturnForALineFeed)
{
    std::vector<std::uint32_t> keysyms;
    EXPECT_TRUE(PasteController::typeText("aA é€\t\n", [&](std::uint32_t keysym) {
        keysyms.push_back(keysym);
        return true;
    }));
    EXPECT_EQ(keysyms, (std::vector<std::uint32_t>{XK_a, XK_A, XK_space, XK_eacute, 0x010020AC, XK_Tab, XK_Return}));
    EXPECT_FALSE(PasteController::typeText("a\x01", [](std::uint32_t) { return true; }));
}

// The clipboard and keyboard of the test X server, with a Qt window of our own as the target.
class PasteControllerDesktopTest : public ::testing::Test {
protected:
    static QApplication& application() {
        static int argc = 1;
        static char name[] = "TandrelAppPasteTests";
        static char* argv[] = {name, nullptr};
        static QApplication* app = [] {
            qputenv("QT_QPA_PLATFORM", "xcb");
            return new QApplication(argc, argv);
        }();
        return *app;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            TANDREL_MISSING_SERVICE("no X server (run under scripts/with-test-services)");
        }
        application();
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        lineEdit_ = new QLineEdit;
        textEdit_ = new QPlainTextEdit;
        layout->addWidget(lineEdit_);
        layout->addWidget(textEdit_);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }
    void TearDown() override {
        window_.reset();
        unsetenv("WAYLAND_DISPLAY");
    }

    static bool waitUntil(const std::function<bool()>& done, int milliseconds = 3000) {
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired()) {
            QTest::qWait(10);
        }
        return done();
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
    // Another X client copying `text`: a clipboard of its own connections, serving it until it goes.
    static std::unique_ptr<platform::XClipboard> copyElsewhere(const std::string& text) {
        auto other = platform::XClipboard::open();
        EXPECT_TRUE(other && other->write({{"UTF8_STRING", text}}));
        return other;
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* lineEdit_ = nullptr;
    QPlainTextEdit* textEdit_ = nullptr;
};

TEST_F(PasteControllerDesktopTest, PastedTextLandsInTheFocusedLineEditAndTheEarlierCopyComesBack)
{
    for (const bool copiedByAnotherApplication : {true, false}) {
        SCOPED_TRACE(copiedByAnotherApplication ? "another application's copy" : "a copy of this application's own");
        lineEdit_->clear();
        lineEdit_->setFocus();
        std::unique_ptr<platform::XClipboard> other;
        if (copiedByAnotherApplication) {
            other = copyElsewhere("earlier");
        } else {
            QGuiApplication::clipboard()->setText("earlier");
        }
        ASSERT_TRUE(waitUntil([] { return clipboardText() == "earlier"; }));
        QElapsedTimer sincePaste;
        sincePaste.start();
        PasteController::paste("hello", SystemPasteboard::general());
        EXPECT_TRUE(waitUntil([&] { return lineEdit_->text() == "hello"; }));
        // Put back 0.55 s after the call; a loaded machine may run the timer a little late.
        EXPECT_TRUE(waitUntil([] { return clipboardText() == "earlier"; }));
        EXPECT_GE(sincePaste.elapsed(), 550);
        EXPECT_EQ(lineEdit_->text(), "hello");
    }
}

TEST_F(PasteControllerDesktopTest, ACopyMadeBetweenThePasteAndTheRestoreIsKept)
{
    lineEdit_->setFocus();
    QGuiApplication::clipboard()->setText("earlier");
    PasteController::paste("hello", SystemPasteboard::general());
    ASSERT_TRUE(waitUntil([&] { return lineEdit_->text() == "hello"; }));
    const auto other = copyElsewhere("copied meanwhile");
    QTest::qWait(700);
    EXPECT_EQ(clipboardText(), "copied meanwhile");
}

TEST_F(PasteControllerDesktopTest, TypedTextArrivesCharacterByCharacterAndTheBorrowedKeyIsGivenBack)
{
    // A line edit takes the line feed as Return; a text edit keeps it as a character.
    int returns = 0;
    QObject::connect(lineEdit_, &QLineEdit::returnPressed, [&] { ++returns; });
    lineEdit_->setFocus();
    EXPECT_TRUE(PasteController::typeText("Aé\n"));
    EXPECT_TRUE(waitUntil([&] { return returns == 1; }));
    EXPECT_EQ(lineEdit_->text(), QString::fromUtf8("Aé"));
    textEdit_->setFocus();
    EXPECT_TRUE(PasteController::typeText("Aé\n"));
    EXPECT_TRUE(waitUntil([&] { return textEdit_->toPlainText() == QString::fromUtf8("Aé\n"); }))
        << textEdit_->toPlainText().toStdString();
    QTest::qWait(700);
    // No key carries é any more.
    const auto connection = platform::XConnection::open();
    xcb_connection_t* x = connection->get();
    const xcb_setup_t* setup = xcb_get_setup(x);
    const auto mapping = platform::xOwned(xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    ASSERT_TRUE(mapping);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    EXPECT_EQ(std::count(keysyms, keysyms + count, static_cast<xcb_keysym_t>(XK_eacute)), 0);
}

TEST_F(PasteControllerDesktopTest, CapsLockDoesNotChangeTheCaseOfTypedLetters)
{
    const auto connection = platform::XConnection::open();
    xcb_connection_t* x = connection->get();
    const xcb_setup_t* setup = xcb_get_setup(x);
    const auto mapping = platform::xOwned(xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    ASSERT_TRUE(mapping);
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    std::uint8_t capsLock = 0;
    for (int index = 0; index < xcb_get_keyboard_mapping_keysyms_length(mapping.get()); ++index) {
        if (keysyms[index] == XK_Caps_Lock && capsLock == 0) {
            capsLock = static_cast<std::uint8_t>(setup->min_keycode + index / mapping->keysyms_per_keycode);
        }
    }
    ASSERT_NE(capsLock, 0);
    const auto toggleCapsLock = [&] {
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            platform::xOwned(xcb_request_check(
                x, xcb_test_fake_input_checked(x, type, capsLock, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
        }
    };
    lineEdit_->setFocus();
    toggleCapsLock();
    EXPECT_TRUE(PasteController::typeText("Ab1"));
    const bool typed = waitUntil([&] { return lineEdit_->text().size() == 3; });
    toggleCapsLock();
    EXPECT_TRUE(typed);
    EXPECT_EQ(lineEdit_->text(), "Ab1");
}

TEST_F(PasteControllerDesktopTest, OnAWaylandDesktopWithoutAnActiveXWindowTheTextStaysOnTheClipboard)
{
    lineEdit_->setFocus();
    QGuiApplication::clipboard()->setText("earlier");
    setenv("WAYLAND_DISPLAY", "wayland-velloro-test", 1);
    std::vector<std::string> notices;
    PasteController::paste("hello", SystemPasteboard::general(), PasteController::simulatePaste, PasteController::scheduleOnMain,
                           [&](std::string_view message) { notices.emplace_back(message); });
    EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }));
    QTest::qWait(700);
    EXPECT_EQ(notices, std::vector<std::string>{"Dictation is on the clipboard: press Ctrl+V"});
    EXPECT_EQ(lineEdit_->text(), "");
    EXPECT_EQ(clipboardText(), "hello");
    EXPECT_FALSE(PasteController::typeText("a"));
    QTest::qWait(50);
    EXPECT_EQ(lineEdit_->text(), "");
}

TEST_F(PasteControllerDesktopTest, WithTheFocusOnNoWindowTheTextStaysOnTheClipboard)
{
    const auto connection = platform::XConnection::open();
    xcb_connection_t* x = connection->get();
    platform::xOwned(xcb_request_check(x, xcb_set_input_focus_checked(x, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME)));
    std::vector<std::string> notices;
    PasteController::paste("hello", SystemPasteboard::general(), PasteController::simulatePaste, PasteController::scheduleOnMain,
                           [&](std::string_view message) { notices.emplace_back(message); });
    EXPECT_TRUE(waitUntil([&] { return !notices.empty(); }));
    QTest::qWait(700);
    EXPECT_EQ(notices, std::vector<std::string>{"Dictation is on the clipboard: press Ctrl+V"});
    EXPECT_EQ(clipboardText(), "hello");
}

TEST_F(PasteControllerDesktopTest, OnAWaylandDesktopAnActiveXWindowGetsThePaste)
{
    lineEdit_->setFocus();
    setenv("WAYLAND_DISPLAY", "wayland-velloro-test", 1);
    // What a window manager says of an XWayland window that has the focus.
    const auto connection = platform::XConnection::open();
    xcb_connection_t* x = connection->get();
    const auto active = platform::xOwned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 18, "_NET_ACTIVE_WINDOW"), nullptr));
    const auto window = static_cast<xcb_window_t>(window_->winId());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, connection->screen()->root, active->atom, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_flush(x);
    std::vector<std::string> notices;
    PasteController::paste("hello", SystemPasteboard::general(), PasteController::simulatePaste, PasteController::scheduleOnMain,
                           [&](std::string_view message) { notices.emplace_back(message); });
    EXPECT_TRUE(waitUntil([&] { return lineEdit_->text() == "hello"; }));
    EXPECT_TRUE(notices.empty());
    xcb_delete_property(x, connection->screen()->root, active->atom);
    xcb_flush(x);
    QTest::qWait(600);
}

}  // namespace
}  // namespace tandrel
