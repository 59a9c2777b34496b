#include "ForeignClipboardOwner.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string_view>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::testing {

namespace {

std::uint32_t atom(xcb_connection_t* x, std::string_view name) {
    const auto reply = platform::xOwned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, name.size(), name.data()), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

ForeignClipboardOwner::ForeignClipboardOwner(std::string text)
    : text_(std::move(text)), connection_(platform::XConnection::open()) {
    if (!connection_) {
        return;
    }
    xcb_connection_t* x = connection_->get();
    clipboard_ = atom(x, "CLIPBOARD");
    utf8_ = atom(x, "UTF8_STRING");
    targets_ = atom(x, "TARGETS");
    window_ = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, connection_->screen()->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(x, window_, clipboard_, XCB_CURRENT_TIME);
    const auto owner = platform::xOwned(xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard_), nullptr));
    owns_ = owner && owner->owner == window_;
    server_ = std::thread([this] { serve(); });
}

ForeignClipboardOwner::~ForeignClipboardOwner() {
    stopping_ = true;
    if (server_.joinable()) {
        server_.join();
    }
}

void ForeignClipboardOwner::serve() {
    xcb_connection_t* x = connection_->get();
    while (!stopping_.load()) {
        pollfd descriptor{connection_->fileDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, 20);
        while (auto event = platform::xOwned(xcb_poll_for_event(x))) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_CLEAR) {
                owns_ = false;
                continue;
            }
            if (type != XCB_SELECTION_REQUEST) {
                continue;
            }
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
            xcb_selection_notify_event_t answer{};
            answer.response_type = XCB_SELECTION_NOTIFY;
            answer.time = request->time;
            answer.requestor = request->requestor;
            answer.selection = request->selection;
            answer.target = request->target;
            answer.property = request->property;
            if (request->target == targets_) {
                const std::uint32_t offered[] = {targets_, utf8_};
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, request->property, XCB_ATOM_ATOM, 32, 2,
                                    offered);
            } else if (request->target == utf8_) {
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8_, 8,
                                    static_cast<std::uint32_t>(text_.size()), text_.data());
            } else {
                answer.property = XCB_NONE;
            }
            xcb_send_event(x, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&answer));
            xcb_flush(x);
        }
        if (!connection_->isHealthy()) {
            return;
        }
    }
}

}  // namespace tandrel::testing
