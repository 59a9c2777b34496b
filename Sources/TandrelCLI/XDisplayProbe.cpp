#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "TandrelCLI/PermissionProbes.hpp"

namespace tandrel {

namespace {

struct ConnectionClose {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
    return {reply, &std::free};
}

}  // namespace

XDisplayAccess probeXDisplay() {
    XDisplayAccess access;
    int screenNumber = 0;
    // xcb_connect always returns a connection object; a failed one reports an error.
    std::unique_ptr<xcb_connection_t, ConnectionClose> connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()) != 0) {
        return access;
    }
    static constexpr char inputExtension[] = "XInputExtension";
    const auto extension = owned(xcb_query_extension_reply(
        connection.get(), xcb_query_extension(connection.get(), sizeof inputExtension - 1, inputExtension), nullptr));
    access.inputEventsAvailable = extension && extension->present != 0;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem > 0) {
        const auto image = owned(xcb_get_image_reply(
            connection.get(),
            xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screens.data->root, 0, 0, 1, 1, ~0u), nullptr));
        access.screenReadable = image != nullptr;  // the pixel itself is discarded unread
    }
    return access;
}

}  // namespace tandrel
