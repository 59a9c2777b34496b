#include "Platform/X11/XDisplayLossWatch.hpp"

#include <glib.h>
#include <xcb/xcb.h>

namespace tandrel::platform {

struct XDisplayLossWatch::Source {
    GSource base;
    xcb_connection_t* connection;
    XDisplayLossWatch* owner;
    GPollFD socket;
    bool reported;
};

namespace {

gboolean displayLossReady(GSource* source)
{
    auto* watched = reinterpret_cast<XDisplayLossWatch::Source*>(source);
    // The socket's hang-up is seen by this thread's own poll, before the toolkit's reading thread
    // marks the connection failed.
    const bool hungUp = (watched->socket.revents & (G_IO_HUP | G_IO_ERR)) != 0;
    return !watched->reported && (hungUp || xcb_connection_has_error(watched->connection) != 0);
}

gboolean displayLossPrepare(GSource* source, gint* timeout)
{
    *timeout = -1;
    return displayLossReady(source);
}

gboolean displayLossDispatch(GSource* source, GSourceFunc, gpointer)
{
    auto* watched = reinterpret_cast<XDisplayLossWatch::Source*>(source);
    watched->reported = true;
    watched->owner->reportLoss();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs displayLossFunctions = {displayLossPrepare, displayLossReady, displayLossDispatch, nullptr, nullptr, nullptr};

}  // namespace

XDisplayLossWatch::XDisplayLossWatch(xcb_connection_t* connection, std::function<void()> onLoss)
    : onLoss_(std::move(onLoss)), source_(reinterpret_cast<Source*>(g_source_new(&displayLossFunctions, sizeof(Source))))
{
    source_->connection = connection;
    source_->owner = this;
    source_->reported = false;
    source_->socket = GPollFD{xcb_get_file_descriptor(connection), G_IO_HUP | G_IO_ERR, 0};
    g_source_add_poll(&source_->base, &source_->socket);
    // Served before the toolkit's own sources, which sit at the default priority.
    g_source_set_priority(&source_->base, G_PRIORITY_HIGH);
    g_source_attach(&source_->base, nullptr);
}

XDisplayLossWatch::~XDisplayLossWatch()
{
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
}

}  // namespace tandrel::platform
