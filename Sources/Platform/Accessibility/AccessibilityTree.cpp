#include "Platform/Accessibility/AccessibilityTree.hpp"

#include <systemd/sd-bus.h>

#include <array>
#include <cerrno>
#include <set>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "Platform/Bus/AccessibilityBus.hpp"

namespace tandrel::platform {

namespace {

constexpr const char* accessibleInterface = "org.a11y.atspi.Accessible";
constexpr const char* applicationRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* textInterface = "org.a11y.atspi.Text";
constexpr std::uint32_t passwordTextRole = 40;  // ATSPI_ROLE_PASSWORD_TEXT
constexpr std::uint32_t screenCoordinates = 0;  // ATSPI_COORD_TYPE_SCREEN

// One method call and its reply, freed on every path.
class BusReply {
public:
    // Connections that let a call time out: asked nothing more, so that one hung application
    // costs one time-out per tree, not one per read.
    explicit BusReply(std::set<std::string>* unresponsive = nullptr) : unresponsive_(unresponsive) {}
    ~BusReply() {
        sd_bus_error_free(&error_);
        sd_bus_message_unref(reply_);
    }
    bool call(sd_bus* bus, const AccessibleElement& element, const char* interfaceName, const char* member,
              const char* signature = nullptr, const char* argument = nullptr) {
        if (element.busName.empty() || !sd_bus_object_path_is_valid(element.objectPath.c_str())) {
            return false;
        }
        return call(bus, element.busName.c_str(), element.objectPath.c_str(), interfaceName, member, signature, argument);
    }
    bool call(sd_bus* bus, const char* destination, const char* path, const char* interfaceName, const char* member,
              const char* signature = nullptr, const char* argument = nullptr) {
        return callAppending(bus, destination, path, interfaceName, member, [&](sd_bus_message* request) {
            return signature == nullptr ? 0 : sd_bus_message_append(request, signature, argument);
        });
    }
    // A call whose arguments `append` adds to the request (a negative result for a failure).
    template <typename Append>
    bool callAppending(sd_bus* bus, const AccessibleElement& element, const char* interfaceName, const char* member,
                       Append&& append) {
        if (element.busName.empty() || !sd_bus_object_path_is_valid(element.objectPath.c_str())) {
            return false;
        }
        return callAppending(bus, element.busName.c_str(), element.objectPath.c_str(), interfaceName, member,
                             std::forward<Append>(append));
    }
    template <typename Append>
    bool callAppending(sd_bus* bus, const char* destination, const char* path, const char* interfaceName,
                       const char* member, Append&& append) {
        if (unresponsive_ != nullptr && unresponsive_->contains(destination)) {
            return false;
        }
        sd_bus_message* request = nullptr;
        const bool built = sd_bus_message_new_method_call(bus, &request, destination, path, interfaceName, member) >= 0 &&
                           sd_bus_message_set_auto_start(request, 0) >= 0 && append(request) >= 0;
        const int result = built ? sd_bus_call(bus, request, 0, &error_, &reply_) : -EINVAL;
        sd_bus_message_unref(request);
        if (result == -ETIMEDOUT && unresponsive_ != nullptr) {
            unresponsive_->insert(destination);
        }
        return result >= 0;
    }
    sd_bus_message* message() const { return reply_; }

private:
    std::set<std::string>* unresponsive_;
    sd_bus_message* reply_ = nullptr;
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

std::optional<std::string> nonEmpty(const char* text) {
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

class AtSpiTree final : public AccessibilityTree {
public:
    explicit AtSpiTree(sd_bus* bus) : bus_(bus) {}
    ~AtSpiTree() override { sd_bus_flush_close_unref(bus_); }
    AtSpiTree(const AtSpiTree&) = delete;
    AtSpiTree& operator=(const AtSpiTree&) = delete;

    std::optional<AccessibleElement> application(std::int32_t processIdentifier) override {
        BusReply names(&unresponsive_);
        if (processIdentifier <= 0 ||
            !names.call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames") ||
            sd_bus_message_enter_container(names.message(), 'a', "s") < 0) {
            return std::nullopt;
        }
        std::vector<std::string> uniqueNames;
        const char* name = nullptr;
        while (sd_bus_message_read(names.message(), "s", &name) > 0) {
            if (name != nullptr && name[0] == ':') {
                uniqueNames.emplace_back(name);
            }
        }
        for (const auto& candidate : uniqueNames) {
            BusReply owner(&unresponsive_);
            std::uint32_t pid = 0;
            if (!owner.call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", "s", candidate.c_str()) ||
                sd_bus_message_read(owner.message(), "u", &pid) < 0 || pid != static_cast<std::uint32_t>(processIdentifier)) {
                continue;
            }
            AccessibleElement root{candidate, applicationRootPath};
            // A process may hold connections that serve no tree; the one whose root answers is its application.
            if (text(root, AccessibleText::roleName)) {
                return root;
            }
        }
        return std::nullopt;
    }

    std::vector<AccessibleElement> children(const AccessibleElement& element) override {
        BusReply reply(&unresponsive_);
        std::vector<AccessibleElement> found;
        if (!reply.call(bus_, element, accessibleInterface, "GetChildren") ||
            sd_bus_message_enter_container(reply.message(), 'a', "(so)") < 0) {
            return found;
        }
        const char* busName = nullptr;
        const char* path = nullptr;
        while (sd_bus_message_read(reply.message(), "(so)", &busName, &path) > 0) {
            if (busName != nullptr && path != nullptr && *busName != '\0') {
                found.push_back({busName, path});
            }
        }
        return found;
    }

    std::optional<std::string> text(const AccessibleElement& element, AccessibleText which) override {
        switch (which) {
            case AccessibleText::name:
                return property(element, "Name");
            case AccessibleText::description:
                return property(element, "Description");
            case AccessibleText::helpText:
                return property(element, "HelpText");
            case AccessibleText::roleName:
                return stringReply(element, accessibleInterface, "GetRoleName");
            case AccessibleText::localizedRoleName:
                return stringReply(element, accessibleInterface, "GetLocalizedRoleName");
            case AccessibleText::textContents:
                if (auto contents = textRange(element, {0, -1}); contents && !contents->empty()) {
                    return contents;
                }
                return std::nullopt;
        }
        return std::nullopt;
    }

    bool hasState(const AccessibleElement& element, AccessibleState state) override {
        BusReply reply(&unresponsive_);
        if (!reply.call(bus_, element, accessibleInterface, "GetState") ||
            sd_bus_message_enter_container(reply.message(), 'a', "u") < 0) {
            return false;
        }
        // AT-SPI's state set: bit n of the 64 is state n, in words of 32.
        std::array<std::uint32_t, 2> words{};
        std::uint32_t word = 0;
        for (std::size_t index = 0; index < words.size() && sd_bus_message_read(reply.message(), "u", &word) > 0; ++index) {
            words[index] = word;
        }
        const unsigned bit = state == AccessibleState::active ? 1 : state == AccessibleState::focused ? 12 : 25;
        return (words[bit / 32] >> (bit % 32) & 1U) != 0;
    }

    std::optional<std::string> documentAttribute(const AccessibleElement& element, const std::string& name) override {
        BusReply reply(&unresponsive_);
        const char* value = nullptr;
        if (!reply.call(bus_, element, "org.a11y.atspi.Document", "GetAttributeValue", "s", name.c_str()) ||
            sd_bus_message_read(reply.message(), "s", &value) < 0) {
            return std::nullopt;
        }
        return nonEmpty(value);
    }

    bool isSecureText(const AccessibleElement& element) override {
        BusReply reply(&unresponsive_);
        std::uint32_t role = 0;
        return reply.call(bus_, element, accessibleInterface, "GetRole") && sd_bus_message_read(reply.message(), "u", &role) >= 0 &&
               role == passwordTextRole;
    }

    std::optional<std::int32_t> caretOffset(const AccessibleElement& element) override {
        return isSecureText(element) ? std::nullopt : integerProperty(element, textInterface, "CaretOffset");
    }

    std::optional<std::int32_t> characterCount(const AccessibleElement& element) override {
        return isSecureText(element) ? std::nullopt : integerProperty(element, textInterface, "CharacterCount");
    }

    std::optional<AccessibleTextRange> selection(const AccessibleElement& element) override {
        if (isSecureText(element)) {
            return std::nullopt;
        }
        BusReply count(&unresponsive_);
        std::int32_t selections = 0;
        if (!count.call(bus_, element, textInterface, "GetNSelections") ||
            sd_bus_message_read(count.message(), "i", &selections) < 0 || selections < 1) {
            return std::nullopt;
        }
        BusReply first(&unresponsive_);
        AccessibleTextRange range;
        if (!first.callAppending(bus_, element, textInterface, "GetSelection",
                                 [](sd_bus_message* request) { return sd_bus_message_append(request, "i", 0); }) ||
            sd_bus_message_read(first.message(), "ii", &range.start, &range.end) < 0 || range.end <= range.start) {
            return std::nullopt;
        }
        return range;
    }

    std::optional<std::string> textRange(const AccessibleElement& element, AccessibleTextRange range) override {
        if (isSecureText(element)) {
            return std::nullopt;
        }
        BusReply reply(&unresponsive_);
        const char* value = nullptr;
        if (!reply.callAppending(bus_, element, textInterface, "GetText",
                                 [&](sd_bus_message* request) { return sd_bus_message_append(request, "ii", range.start, range.end); }) ||
            sd_bus_message_read(reply.message(), "s", &value) < 0 || value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    }

    std::optional<AccessibleRect> extents(const AccessibleElement& element) override {
        BusReply reply(&unresponsive_);
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (!reply.callAppending(bus_, element, "org.a11y.atspi.Component", "GetExtents",
                                 [](sd_bus_message* request) { return sd_bus_message_append(request, "u", screenCoordinates); }) ||
            sd_bus_message_read(reply.message(), "(iiii)", &x, &y, &width, &height) < 0) {
            return std::nullopt;
        }
        return AccessibleRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width), static_cast<double>(height)};
    }

private:
    std::optional<std::int32_t> integerProperty(const AccessibleElement& element, const char* interfaceName, const char* propertyName) {
        if (element.busName.empty() || !sd_bus_object_path_is_valid(element.objectPath.c_str()) ||
            unresponsive_.contains(element.busName)) {
            return std::nullopt;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        std::int32_t value = 0;
        const int result = sd_bus_get_property_trivial(bus_, element.busName.c_str(), element.objectPath.c_str(), interfaceName,
                                                       propertyName, &error, 'i', &value);
        sd_bus_error_free(&error);
        if (result == -ETIMEDOUT) {
            unresponsive_.insert(element.busName);
        }
        return result >= 0 ? std::optional(value) : std::nullopt;
    }

    std::optional<std::string> property(const AccessibleElement& element, const char* propertyName) {
        if (element.busName.empty() || !sd_bus_object_path_is_valid(element.objectPath.c_str()) ||
            unresponsive_.contains(element.busName)) {
            return std::nullopt;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        const int result = sd_bus_get_property_string(bus_, element.busName.c_str(), element.objectPath.c_str(),
                                                      accessibleInterface, propertyName, &error, &value);
        sd_bus_error_free(&error);
        if (result == -ETIMEDOUT) {
            unresponsive_.insert(element.busName);
        }
        std::optional<std::string> text = result >= 0 ? nonEmpty(value) : std::nullopt;
        std::free(value);  // sd-bus hands the string over with malloc
        return text;
    }

    std::optional<std::string> stringReply(const AccessibleElement& element, const char* interfaceName, const char* member) {
        BusReply reply(&unresponsive_);
        const char* value = nullptr;
        if (!reply.call(bus_, element, interfaceName, member) || sd_bus_message_read(reply.message(), "s", &value) < 0) {
            return std::nullopt;
        }
        return nonEmpty(value);
    }

    sd_bus* bus_;
    std::set<std::string> unresponsive_;
};

}  // namespace

std::unique_ptr<AccessibilityTree> connectAccessibilityTree(std::chrono::milliseconds callTimeout) {
    const std::string address = accessibilityBusAddress(callTimeout);
    if (address.empty()) {
        return nullptr;
    }
    sd_bus* bus = nullptr;
    const auto timeout = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(callTimeout).count());
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_set_method_call_timeout(bus, timeout) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    return std::make_unique<AtSpiTree>(bus);
}

}  // namespace tandrel::platform
