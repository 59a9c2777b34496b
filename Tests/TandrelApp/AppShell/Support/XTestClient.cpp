#include "TandrelApp/AppShell/Support/XTestClient.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace tandrel::testing {

XTestClient::XTestClient() : connection_(platform::XConnection::open())
{
    if (connection_) {
        symbols_ = xcb_key_symbols_alloc(connection_->get());
    }
}

XTestClient::~XTestClient()
{
    if (symbols_ != nullptr) {
        xcb_key_symbols_free(symbols_);
    }
}

std::uint8_t XTestClient::keyCodeOf(std::uint32_t keysym) const
{
    const auto codes = platform::xOwned(xcb_key_symbols_get_keycode(symbols_, keysym));
    return codes ? codes.get()[0] : 0;
}

void XTestClient::key(std::uint32_t keysym, bool press)
{
    xcb_connection_t* x = connection_->get();
    platform::xOwned(xcb_request_check(
        x, xcb_test_fake_input_checked(x, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keyCodeOf(keysym), XCB_CURRENT_TIME,
                                       XCB_NONE, 0, 0, 0)));
}

void XTestClient::focusOwnWindow()
{
    xcb_connection_t* x = connection_->get();
    window_ = xcb_generate_id(x);
    const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, connection_->screen()->root, 0, 0, 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, connection_->screen()->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_map_window(x, window_);
    platform::xOwned(xcb_request_check(
        x, xcb_set_input_focus_checked(x, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME)));
}

int XTestClient::keyPressesReceived(std::uint32_t keysym)
{
    xcb_connection_t* x = connection_->get();
    platform::xOwned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));  // a round trip
    while (auto event = platform::xOwned(xcb_poll_for_event(x))) {
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            ++pressesByKeyCode_[reinterpret_cast<xcb_key_press_event_t*>(event.get())->detail];
        }
    }
    return pressesByKeyCode_[keyCodeOf(keysym)];
}

}  // namespace tandrel::testing
