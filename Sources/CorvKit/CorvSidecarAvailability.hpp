#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tandrel {

enum class CorvSidecarUnavailableReason {
    launchFailed,      // final
    exitedDuringBoot,  // retried
    bootTimeout,       // retried
    dataDirInUse,      // final: another process uses the account
    crashed,           // retried
    downgradeRefused,  // never produced by the supervisor; listeners map it all the same
};

// What the server supervision publishes.
class CorvSidecarAvailability {
public:
    struct Available {
        std::string baseURL;
        bool operator==(const Available&) const = default;
    };
    struct Unavailable {
        CorvSidecarUnavailableReason reason;
        bool operator==(const Unavailable&) const = default;
    };
    struct Down {
        bool operator==(const Down&) const = default;
    };
    struct Starting {
        bool operator==(const Starting&) const = default;
    };

    static CorvSidecarAvailability available(std::string baseURL) { return CorvSidecarAvailability(Available{std::move(baseURL)}); }
    static CorvSidecarAvailability unavailable(CorvSidecarUnavailableReason reason) { return CorvSidecarAvailability(Unavailable{reason}); }
    static CorvSidecarAvailability down() { return CorvSidecarAvailability(Down{}); }
    static CorvSidecarAvailability starting() { return CorvSidecarAvailability(Starting{}); }

    bool isAvailable() const { return std::holds_alternative<Available>(value_); }
    // The base URL of `available`; none otherwise.
    std::optional<std::string> baseURL() const;
    const std::variant<Available, Unavailable, Down, Starting>& value() const { return value_; }
    bool operator==(const CorvSidecarAvailability&) const = default;

private:
    explicit CorvSidecarAvailability(std::variant<Available, Unavailable, Down, Starting> value) : value_(std::move(value)) {}
    std::variant<Available, Unavailable, Down, Starting> value_;
};

// Reading the server's announcement line and the time budgets of its start and stop.
namespace CorvBootHandshake {

inline constexpr std::chrono::seconds listeningBudget{30};
inline constexpr std::chrono::seconds shutdownBudget{15};

// The address of a "LISTENING <address>" line (blanks and tabs around either part allowed).
std::optional<std::string> listeningAddress(std::string_view line);
// "http://" and the announced address, when that is a loopback host (127.0.0.0/8 or [::1])
// with a port: the account's phrase is sent there, so nothing else is accepted.
std::optional<std::string> baseURL(std::string_view boundAddress);

}  // namespace CorvBootHandshake

namespace CorvSidecarRestartBackoff {

inline constexpr std::chrono::seconds healthyUptimeReset{60};

// 1, 2, 5, 15, then 30 seconds for attempt 0 (or less), 1, 2, 3, 4 and more.
std::chrono::seconds delay(int attempt);
// 0 after a healthy uptime, else the previous attempt plus one.
int nextAttempt(std::chrono::duration<double> uptime, int previousAttempt);

}  // namespace CorvSidecarRestartBackoff

}  // namespace tandrel
