#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tandrel {

// The scheme, host and port a request goes to. Plain value.
struct MeetingProcessingOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case, never empty
    int port = 0;        // explicit, else 443 for https and 80 for http

    bool operator==(const MeetingProcessingOrigin&) const = default;
    auto operator<=>(const MeetingProcessingOrigin&) const = default;

    // Absent for an address without an http(s) scheme or without a host.
    static std::optional<MeetingProcessingOrigin> fromURL(const std::string& url);
    // "localhost", "127.0.0.1" or "::1" exactly; every other host (127.0.0.2, "localhost.") is not.
    bool isLoopbackHost() const;
};

// Where meeting content goes: into the application, to a server on this machine's loopback
// interface, to any other server, or nowhere usable. Plain value.
struct MeetingProcessingDestination {
    struct InProcessLocal {
        std::string backend;
        bool operator==(const InProcessLocal&) const = default;
    };
    struct Loopback {
        MeetingProcessingOrigin origin;
        bool operator==(const Loopback&) const = default;
    };
    struct Remote {
        MeetingProcessingOrigin origin;
        bool operator==(const Remote&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };

    std::variant<InProcessLocal, Loopback, Remote, Unknown> value;

    bool operator==(const MeetingProcessingDestination&) const = default;

    static MeetingProcessingDestination inProcessLocal(std::string backend) { return {InProcessLocal{std::move(backend)}}; }
    static MeetingProcessingDestination loopback(MeetingProcessingOrigin origin) { return {Loopback{std::move(origin)}}; }
    static MeetingProcessingDestination remote(MeetingProcessingOrigin origin) { return {Remote{std::move(origin)}}; }
    static MeetingProcessingDestination unknown() { return {Unknown{}}; }

    // No address or one without an origin is unknown; a loopback host is loopback; the rest remote.
    static MeetingProcessingDestination classify(const std::optional<std::string>& url);

    bool isInProcessLocal() const { return std::holds_alternative<InProcessLocal>(value); }
    bool isLoopback() const { return std::holds_alternative<Loopback>(value); }
    bool isRemote() const { return std::holds_alternative<Remote>(value); }
    bool isUnknown() const { return std::holds_alternative<Unknown>(value); }
    // Remote or unknown: content bound there leaves this machine, or might.
    bool isNotLocal() const { return isRemote() || isUnknown(); }
    // The origin of a loopback or remote destination.
    std::optional<MeetingProcessingOrigin> origin() const;
};

}  // namespace tandrel
