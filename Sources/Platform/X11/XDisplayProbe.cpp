#include "Platform/X11/XDisplayProbe.hpp"

#include <xcb/xcb.h>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

XDisplayAccess probeXDisplay() {
    XDisplayAccess access;
    const std::unique_ptr<XConnection> connection = XConnection::open();
    if (!connection) {
        return access;
    }
    xcb_connection_t* x = connection->get();
    static constexpr char inputExtension[] = "XInputExtension";
    const auto extension =
        xOwned(xcb_query_extension_reply(x, xcb_query_extension(x, sizeof inputExtension - 1, inputExtension), nullptr));
    access.inputEventsAvailable = extension && extension->present != 0;
    if (connection->screen() != nullptr) {
        const auto image = xOwned(xcb_get_image_reply(
            x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, connection->screen()->root, 0, 0, 1, 1, ~0u), nullptr));
        access.screenReadable = image != nullptr;  // the pixel itself is discarded unread
    }
    return access;
}

}  // namespace tandrel::platform
