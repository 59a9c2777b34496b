// Stands in for a browser on the accessibility bus: an application with a mail window and an
// active meeting window whose showing tab is a Google Meet page (a background tab holds a Zoom
// link), served through the AT-SPI interfaces a browser offers. Prints "ready" once served.
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Platform/Bus/AccessibilityBus.hpp"

namespace {

constexpr const char* prefix = "/org/a11y/atspi/accessible";

struct Node {
    std::string role;
    std::string name;
    std::string description;
    std::vector<std::string> children;  // paths
    std::vector<unsigned> states;       // AT-SPI state numbers
    std::string docURL;                 // non-empty: the node is a document
};

std::map<std::string, Node>& tree() {
    static std::map<std::string, Node> nodes{
        {"/org/a11y/atspi/accessible/root", {"application", "Browser", "", {"/org/a11y/atspi/accessible/mail", "/org/a11y/atspi/accessible/meet"}, {}, ""}},
        {"/org/a11y/atspi/accessible/mail", {"frame", "Inbox - Mail", "", {"/org/a11y/atspi/accessible/mail/page"}, {30}, ""}},
        {"/org/a11y/atspi/accessible/mail/page", {"document web", "Inbox", "", {}, {25, 30}, "https://mail.example.com/inbox"}},
        {"/org/a11y/atspi/accessible/meet", {"frame", "Meet - abc-defg-hij", "", {"/org/a11y/atspi/accessible/meet/tabs"}, {1, 30}, ""}},
        {"/org/a11y/atspi/accessible/meet/tabs", {"panel", "", "", {"/org/a11y/atspi/accessible/meet/zoom", "/org/a11y/atspi/accessible/meet/page"}, {25}, ""}},
        {"/org/a11y/atspi/accessible/meet/zoom", {"document web", "Zoom", "", {}, {}, "https://zoom.us/j/123456789"}},
        {"/org/a11y/atspi/accessible/meet/page", {"document web", "Meet", "", {"/org/a11y/atspi/accessible/meet/tile"}, {25, 30}, "https://meet.google.com/abc-defg-hij"}},
        {"/org/a11y/atspi/accessible/meet/tile", {"panel", "speaking", "Frank Hill", {}, {25, 30}, ""}},
    };
    return nodes;
}

Node* node(void* userdata) { return static_cast<Node*>(userdata); }

int findAny(sd_bus*, const char* path, const char*, void*, void** found, sd_bus_error*) {
    const auto entry = tree().find(path);
    if (entry == tree().end()) {
        return 0;
    }
    *found = &entry->second;
    return 1;
}

int findDocument(sd_bus* bus, const char* path, const char* interfaceName, void* userdata, void** found, sd_bus_error* error) {
    return findAny(bus, path, interfaceName, userdata, found, error) > 0 && !node(*found)->docURL.empty() ? 1 : 0;
}

int getChildren(sd_bus_message* call, void* userdata, sd_bus_error*) {
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    const char* self = nullptr;
    sd_bus_get_unique_name(sd_bus_message_get_bus(call), &self);
    sd_bus_message_open_container(reply, 'a', "(so)");
    for (const auto& child : node(userdata)->children) {
        sd_bus_message_append(reply, "(so)", self, child.c_str());
    }
    sd_bus_message_close_container(reply);
    const int sent = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return sent;
}

int getState(sd_bus_message* call, void* userdata, sd_bus_error*) {
    unsigned words[2] = {0, 0};
    for (const unsigned state : node(userdata)->states) {
        words[state / 32] |= 1U << (state % 32);
    }
    return sd_bus_reply_method_return(call, "au", 2, words[0], words[1]);
}

int getRoleName(sd_bus_message* call, void* userdata, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "s", node(userdata)->role.c_str());
}

int getAttributeValue(sd_bus_message* call, void* userdata, sd_bus_error*) {
    const char* name = nullptr;
    if (sd_bus_message_read(call, "s", &name) < 0) {
        return -EINVAL;
    }
    return sd_bus_reply_method_return(call, "s", std::strcmp(name, "DocURL") == 0 ? node(userdata)->docURL.c_str() : "");
}

int nameProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", std::strcmp(property, "Name") == 0 ? node(userdata)->name.c_str()
                                                                               : node(userdata)->description.c_str());
}

}  // namespace

int main() {
    const std::string address = tandrel::platform::accessibilityBusAddress(std::chrono::seconds(5));
    sd_bus* bus = nullptr;
    if (address.empty() || sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        std::fputs("no accessibility bus\n", stderr);
        return 1;
    }
    static const sd_bus_vtable accessible[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetChildren", "", "a(so)", getChildren, 0),
        SD_BUS_METHOD("GetState", "", "au", getState, 0),
        SD_BUS_METHOD("GetRoleName", "", "s", getRoleName, 0),
        SD_BUS_METHOD("GetLocalizedRoleName", "", "s", getRoleName, 0),
        SD_BUS_PROPERTY("Name", "s", nameProperty, 0, 0),
        SD_BUS_PROPERTY("Description", "s", nameProperty, 0, 0),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable document[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetAttributeValue", "s", "s", getAttributeValue, 0),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_add_fallback_vtable(bus, nullptr, prefix, "org.a11y.atspi.Accessible", accessible, findAny, nullptr) < 0 ||
        sd_bus_add_fallback_vtable(bus, nullptr, prefix, "org.a11y.atspi.Document", document, findDocument, nullptr) < 0) {
        std::fputs("cannot serve the tree\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        const int processed = sd_bus_process(bus, nullptr);
        if (processed < 0) {
            return 0;
        }
        if (processed == 0) {
            sd_bus_wait(bus, UINT64_MAX);
        }
    }
}
