#include "Platform/Clipboard/XClipboard.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "Platform/X11/XConnection.hpp"

namespace tandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto answerTimeout = std::chrono::seconds(1);

// Targets that describe or manage the selection rather than carry its content.
const std::set<std::string_view> kProtocolTargets = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                                      "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

xcb_window_t makeWindow(XConnection& connection, std::uint32_t eventMask) {
    xcb_connection_t* x = connection.get();
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, connection.screen()->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    return window;
}

// Waits up to answerTimeout for an event that `wanted` accepts; other events are dropped.
template <typename Wanted>
XOwned<xcb_generic_event_t> awaitEvent(XConnection& connection, Wanted wanted) {
    const Clock::time_point deadline = Clock::now() + answerTimeout;
    for (;;) {
        while (auto event = xOwned(xcb_poll_for_event(connection.get()))) {
            if (wanted(*event)) {
                return event;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !connection.isHealthy()) {
            return xOwned<xcb_generic_event_t>(nullptr);
        }
        pollfd descriptor{connection.fileDescriptor(), POLLIN, 0};
        ::poll(&descriptor, 1, static_cast<int>(left));
    }
}

}  // namespace

struct XClipboard::State {
    // The owner side: its connection's events are read only by the serving thread.
    std::unique_ptr<XConnection> serving;
    xcb_window_t owner = XCB_NONE;
    // The reader side: converts another owner's content and fetches timestamps; under readLock.
    std::unique_ptr<XConnection> reading;
    xcb_window_t requestor = XCB_NONE;
    std::mutex readLock;

    xcb_atom_t clipboard = XCB_NONE, targets = XCB_NONE, timestamp = XCB_NONE, incr = XCB_NONE;
    xcb_atom_t transferProperty = XCB_NONE, timestampProperty = XCB_NONE;

    mutable std::mutex lock;  // guards everything below
    std::map<std::string, xcb_atom_t> atomsByName;
    std::map<xcb_atom_t, std::string> namesByAtom;
    std::vector<std::pair<xcb_atom_t, std::string>> content;  // what we serve
    Entries entries;                                          // the same by name
    bool owned = false;
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    std::int64_t changeCount = 0;
    int selfClearsPending = 0;  // clears of ours whose SelectionClear is still to come

    std::atomic<bool> stopping{false};
    std::thread server;

    xcb_atom_t atom(const std::string& name) {
        {
            std::lock_guard guard(lock);
            if (const auto found = atomsByName.find(name); found != atomsByName.end()) {
                return found->second;
            }
        }
        xcb_connection_t* x = serving->get();
        const auto reply =
            xOwned(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::lock_guard guard(lock);
        atomsByName[name] = value;
        namesByAtom[value] = name;
        return value;
    }

    std::optional<std::string> nameOf(xcb_atom_t value) {
        {
            std::lock_guard guard(lock);
            if (const auto found = namesByAtom.find(value); found != namesByAtom.end()) {
                return found->second;
            }
        }
        xcb_connection_t* x = serving->get();
        const auto reply = xOwned(xcb_get_atom_name_reply(x, xcb_get_atom_name(x, value), nullptr));
        if (!reply) {
            return std::nullopt;
        }
        std::string name(xcb_get_atom_name_name(reply.get()), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
        std::lock_guard guard(lock);
        atomsByName[name] = value;
        namesByAtom[value] = name;
        return name;
    }

    // The server's time now, from a property change on the requestor window; under readLock.
    xcb_timestamp_t freshTimestamp() {
        xcb_connection_t* x = reading->get();
        xcb_change_property(x, XCB_PROP_MODE_APPEND, requestor, timestampProperty, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(x);
        const auto event = awaitEvent(*reading, [&](const xcb_generic_event_t& candidate) {
            if ((candidate.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(candidate);
            return notify.window == requestor && notify.atom == timestampProperty;
        });
        return event ? reinterpret_cast<const xcb_property_notify_event_t*>(event.get())->time : XCB_CURRENT_TIME;
    }

    // Another owner's bytes for `target`; under readLock.
    std::optional<std::string> convert(xcb_atom_t target) {
        xcb_connection_t* x = reading->get();
        xcb_delete_property(x, requestor, transferProperty);
        xcb_convert_selection(x, requestor, clipboard, target, transferProperty, XCB_CURRENT_TIME);
        xcb_flush(x);
        const auto event = awaitEvent(*reading, [&](const xcb_generic_event_t& candidate) {
            if ((candidate.response_type & 0x7f) != XCB_SELECTION_NOTIFY) {
                return false;
            }
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(candidate);
            return notify.requestor == requestor && notify.target == target;
        });
        if (!event || reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property == XCB_NONE) {
            return std::nullopt;
        }
        const auto property = xOwned(xcb_get_property_reply(
            x, xcb_get_property(x, 1, requestor, transferProperty, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1FFFFFFF), nullptr));
        if (!property || property->type == incr || property->type == XCB_NONE) {
            return std::nullopt;
        }
        const auto bytes = static_cast<std::size_t>(xcb_get_property_value_length(property.get()));
        return std::string(static_cast<const char*>(xcb_get_property_value(property.get())), bytes);
    }

    void serve() {
        while (!stopping.load()) {
            pollfd descriptor{serving->fileDescriptor(), POLLIN, 0};
            ::poll(&descriptor, 1, 50);
            while (auto event = xOwned(xcb_poll_for_event(serving->get()))) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_SELECTION_CLEAR) {
                    lostSelection(*reinterpret_cast<const xcb_selection_clear_event_t*>(event.get()));
                } else if (type == XCB_SELECTION_REQUEST) {
                    answer(*reinterpret_cast<const xcb_selection_request_event_t*>(event.get()));
                }
            }
            if (!serving->isHealthy()) {
                std::lock_guard guard(lock);
                owned = false;
                return;
            }
        }
    }

    void lostSelection(const xcb_selection_clear_event_t& event) {
        if (event.owner != owner || event.selection != clipboard) {
            return;
        }
        {
            std::lock_guard guard(lock);
            if (selfClearsPending > 0) {
                --selfClearsPending;
                return;
            }
            if (!owned) {
                return;  // known already
            }
            if (event.time != XCB_CURRENT_TIME && event.time < ownedSince) {
                return;  // about an ownership of ours that a newer write replaced
            }
        }
        if (currentOwner(*serving) == owner) {
            return;  // taken again since
        }
        std::lock_guard guard(lock);
        owned = false;
        content.clear();
        entries.clear();
        ++changeCount;
    }

    void answer(const xcb_selection_request_event_t& request) {
        xcb_connection_t* x = serving->get();
        // Old clients name no property: the target then serves as one.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        bool served = false;
        {
            std::lock_guard guard(lock);
            const bool current = owned && request.selection == clipboard &&
                                 (request.time == XCB_CURRENT_TIME || request.time >= ownedSince);
            const std::size_t largest = static_cast<std::size_t>(xcb_get_maximum_request_length(x)) * 4 - 64;
            if (current && request.target == targets) {
                std::vector<xcb_atom_t> offered = {targets, timestamp};
                for (const auto& [target, data] : content) {
                    offered.push_back(target);
                }
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                    static_cast<std::uint32_t>(offered.size()), offered.data());
                served = true;
            } else if (current && request.target == timestamp) {
                xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &ownedSince);
                served = true;
            } else if (current) {
                for (const auto& [target, data] : content) {
                    if (target == request.target && data.size() <= largest) {
                        xcb_change_property(x, XCB_PROP_MODE_REPLACE, request.requestor, property, target, 8,
                                            static_cast<std::uint32_t>(data.size()), data.data());
                        served = true;
                        break;
                    }
                }
            }
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = served ? property : XCB_NONE;
        xcb_send_event(x, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(x);
    }

    xcb_window_t currentOwner(XConnection& connection) {
        xcb_connection_t* x = connection.get();
        const auto reply = xOwned(xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, clipboard), nullptr));
        return reply ? reply->owner : XCB_NONE;
    }
};

std::unique_ptr<XClipboard> XClipboard::open() {
    auto state = std::make_unique<State>();
    state->serving = XConnection::open();
    state->reading = XConnection::open();
    if (!state->serving || !state->reading || state->serving->screen() == nullptr || state->reading->screen() == nullptr) {
        return nullptr;
    }
    state->owner = makeWindow(*state->serving, XCB_EVENT_MASK_NO_EVENT);
    state->requestor = makeWindow(*state->reading, XCB_EVENT_MASK_PROPERTY_CHANGE);
    state->clipboard = state->atom("CLIPBOARD");
    state->targets = state->atom("TARGETS");
    state->timestamp = state->atom("TIMESTAMP");
    state->incr = state->atom("INCR");
    state->transferProperty = state->atom("VELLORO_CLIPBOARD_TRANSFER");
    state->timestampProperty = state->atom("VELLORO_CLIPBOARD_TIMESTAMP");
    xcb_flush(state->serving->get());
    xcb_flush(state->reading->get());
    State* serving = state.get();
    state->server = std::thread([serving] { serving->serve(); });
    return std::unique_ptr<XClipboard>(new XClipboard(std::move(state)));
}

XClipboard::XClipboard(std::unique_ptr<State> state) : state_(std::move(state)) {}

XClipboard::~XClipboard() {
    state_->stopping = true;
    if (state_->server.joinable()) {
        state_->server.join();
    }
}

std::int64_t XClipboard::changeCount() const {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->owned) {
            return state_->changeCount;
        }
    }
    // Asked of the server: a copy made elsewhere a moment ago may not have reached the serving
    // thread yet, and a paste must not put its saved content over it.
    xcb_window_t current = XCB_NONE;
    {
        std::lock_guard readGuard(state_->readLock);
        current = state_->currentOwner(*state_->reading);
    }
    std::lock_guard guard(state_->lock);
    if (state_->owned && current != state_->owner && state_->selfClearsPending == 0) {
        state_->owned = false;
        state_->content.clear();
        state_->entries.clear();
        ++state_->changeCount;
    }
    return state_->changeCount;
}

bool XClipboard::ownsClipboard() const {
    std::lock_guard guard(state_->lock);
    return state_->owned;
}

std::optional<XClipboard::ReadEntries> XClipboard::read() {
    {
        std::lock_guard guard(state_->lock);
        if (state_->owned) {
            ReadEntries ours;
            for (const auto& [target, data] : state_->entries) {
                ours.emplace_back(target, data);
            }
            return ours;
        }
    }
    std::lock_guard readGuard(state_->readLock);
    if (state_->currentOwner(*state_->reading) == XCB_NONE) {
        return std::nullopt;
    }
    ReadEntries result;
    const std::optional<std::string> offered = state_->convert(state_->targets);
    if (!offered) {
        return result;
    }
    std::vector<xcb_atom_t> atoms(offered->size() / sizeof(xcb_atom_t));
    std::memcpy(atoms.data(), offered->data(), atoms.size() * sizeof(xcb_atom_t));
    for (const xcb_atom_t target : atoms) {
        const std::optional<std::string> name = state_->nameOf(target);
        if (!name || kProtocolTargets.contains(*name)) {
            continue;
        }
        result.emplace_back(*name, state_->convert(target));
    }
    return result;
}

bool XClipboard::write(Entries entries) {
    std::vector<std::pair<xcb_atom_t, std::string>> content;
    for (const auto& [target, data] : entries) {
        content.emplace_back(state_->atom(target), data);
    }
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    {
        std::lock_guard readGuard(state_->readLock);
        now = state_->freshTimestamp();
    }
    {
        std::lock_guard guard(state_->lock);
        state_->content = std::move(content);
        state_->entries = std::move(entries);
        state_->ownedSince = now;
        state_->owned = true;  // so that a request arriving right away is served
    }
    xcb_connection_t* x = state_->serving->get();
    xcb_set_selection_owner(x, state_->owner, state_->clipboard, now);
    const bool taken = state_->currentOwner(*state_->serving) == state_->owner;
    std::lock_guard guard(state_->lock);
    if (!taken) {
        state_->owned = false;
        state_->content.clear();
        state_->entries.clear();
        return false;
    }
    ++state_->changeCount;
    return true;
}

void XClipboard::clear() {
    {
        std::lock_guard guard(state_->lock);
        if (!state_->owned) {
            return;
        }
        state_->owned = false;
        state_->content.clear();
        state_->entries.clear();
        ++state_->selfClearsPending;
    }
    xcb_timestamp_t now = XCB_CURRENT_TIME;
    {
        std::lock_guard readGuard(state_->readLock);
        now = state_->freshTimestamp();
    }
    xcb_set_selection_owner(state_->serving->get(), XCB_NONE, state_->clipboard, now);
    if (state_->currentOwner(*state_->serving) != XCB_NONE) {
        // Someone else had taken it already: no clear of ours will be reported.
        std::lock_guard guard(state_->lock);
        state_->selfClearsPending = std::max(0, state_->selfClearsPending - 1);
    }
}

}  // namespace tandrel::platform
