#include "Platform/X11/XConnection.hpp"

#include <xcb/xcb.h>

namespace tandrel::platform {

std::unique_ptr<XConnection> XConnection::open() {
    int screenNumber = 0;
    // xcb_connect always returns a connection object; a failed one reports an error.
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    return std::unique_ptr<XConnection>(new XConnection(connection, screens.rem > 0 ? screens.data : nullptr));
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

int XConnection::fileDescriptor() const { return xcb_get_file_descriptor(connection_); }

bool XConnection::isHealthy() const { return xcb_connection_has_error(connection_) == 0; }

}  // namespace tandrel::platform
