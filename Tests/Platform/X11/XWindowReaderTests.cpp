#include "Platform/X11/XWindowReader.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <tuple>

#include "Platform/X11/XConnection.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel::platform {
namespace {

// Plays the window manager of the test X server: it owns a window and says of it what a
// window manager and a client would (_NET_ACTIVE_WINDOW on the root, _NET_WM_PID and titles on it).
class XWindowReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr || !(manager_ = XConnection::open())) {
            TANDREL_MISSING_SERVICE("no X server");
        }
        reader_ = XWindowReader::open();
        ASSERT_NE(reader_, nullptr);
        x_ = manager_->get();
        root_ = manager_->screen()->root;
        window_ = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window_, root_, 30, 40, 64, 48, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          manager_->screen()->root_visual, 0, nullptr);
        xcb_map_window(x_, window_);
        xcb_flush(x_);
    }
    void TearDown() override {
        if (manager_) {
            xcb_delete_property(x_, root_, atom("_NET_ACTIVE_WINDOW"));
            xcb_destroy_window(x_, window_);
            roundTrip();
        }
    }

    xcb_atom_t atom(std::string_view name) {
        const auto reply = xOwned(xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        return reply->atom;
    }
    void set(xcb_window_t window, std::string_view name, xcb_atom_t type, std::uint8_t format, std::uint32_t count, const void* data) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
        roundTrip();
    }
    void setActive(xcb_window_t window) { set(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 32, 1, &window); }
    void roundTrip() { xOwned(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }

    std::unique_ptr<XConnection> manager_;
    std::unique_ptr<XWindowReader> reader_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

TEST_F(XWindowReaderTest, NoActiveWindowWithoutTheWindowManagersWordOrWhenItNamesNone) {
    xcb_delete_property(x_, root_, atom("_NET_ACTIVE_WINDOW"));
    roundTrip();
    EXPECT_EQ(reader_->activeWindow(), std::nullopt);
    setActive(XCB_NONE);
    EXPECT_EQ(reader_->activeWindow(), std::nullopt);
}

TEST_F(XWindowReaderTest, ReadsTheActiveWindowsProcessUTF8TitleAndPlace) {
    setActive(window_);
    const std::uint32_t pid = 4242;
    set(window_, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string title = "Réunion — Standup";
    set(window_, "_NET_WM_NAME", atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(title.size()), title.data());
    set(window_, "WM_NAME", XCB_ATOM_STRING, 8, 6, "legacy");

    ASSERT_EQ(reader_->activeWindow(), window_);
    const auto active = reader_->window(window_);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->processID, 4242);
    EXPECT_EQ(active->title, title);
    EXPECT_EQ(std::tie(active->x, active->y, active->width, active->height), std::make_tuple(30, 40, 64U, 48U));
}

TEST_F(XWindowReaderTest, FallsBackToTheLegacyTitleAndReportsWhatTheClientLeftOut) {
    setActive(window_);
    set(window_, "WM_NAME", XCB_ATOM_STRING, 8, 6, "legacy");
    const auto active = reader_->window(window_);
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->title, "legacy");
    EXPECT_EQ(active->processID, std::nullopt);

    // A pid of 0 names no process; a property of the wrong type is not believed.
    const std::uint32_t zero = 0;
    set(window_, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &zero);
    EXPECT_EQ(reader_->window(window_)->processID, std::nullopt);
    const std::uint32_t pid = 77;
    set(window_, "_NET_WM_PID", XCB_ATOM_INTEGER, 32, 1, &pid);
    EXPECT_EQ(reader_->window(window_)->processID, std::nullopt);
}

TEST_F(XWindowReaderTest, AnActiveWindowThatIsGoneIsNamedButCannotBeRead) {
    const xcb_window_t gone = xcb_generate_id(x_);
    xcb_create_window(x_, XCB_COPY_FROM_PARENT, gone, root_, 0, 0, 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      manager_->screen()->root_visual, 0, nullptr);
    setActive(gone);
    xcb_destroy_window(x_, gone);
    roundTrip();
    EXPECT_EQ(reader_->activeWindow(), gone);
    EXPECT_EQ(reader_->window(gone), std::nullopt);
}

}  // namespace
}  // namespace tandrel::platform
