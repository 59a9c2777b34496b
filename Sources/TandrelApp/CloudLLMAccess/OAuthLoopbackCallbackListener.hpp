#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Concurrency/Executor.hpp"
#include "Platform/Http/LoopbackHeadListener.hpp"

namespace tandrel {

// The loopback host name of the redirect address: the only Host value the callback accepts.
inline constexpr std::string_view oauthLoopbackHostName = "localhost";
// The path of the redirect address.
inline constexpr std::string_view oauthCallbackPath = "/auth/callback";

// A callback listener of one sign-in attempt. Main thread only.
class OAuthLoopbackCallbackListening {
public:
    using Responder = platform::LoopbackResponder;

    virtual ~OAuthLoopbackCallbackListening() = default;

    std::function<void()> onReady;
    std::function<void()> onFailure;
    std::function<void(std::string head, Responder respond)> onRequest;

    virtual void start() = 0;
    // Stops listening, closes every connection and drops the three callbacks.
    virtual void cancel() = 0;
};

// The application's listener: the platform's loopback intake on 127.0.0.1 and `port`, with a read
// time-out of a few seconds and a handful of simultaneous connections, so that a client that
// never finishes its request cannot hold the sign-in's listener. Main thread only.
class NetworkOAuthLoopbackCallbackListener final : public OAuthLoopbackCallbackListening {
public:
    static constexpr platform::LoopbackHeadListener::Limits limits{16384, std::chrono::milliseconds(5000), 8};

    NetworkOAuthLoopbackCallbackListener(std::uint16_t port, Executor& mainExecutor);
    ~NetworkOAuthLoopbackCallbackListener() override;

    void start() override;
    void cancel() override;

private:
    platform::LoopbackHeadListener listener_;
};

// What a valid callback carries.
struct OAuthLoopbackCallback {
    std::optional<std::string> code;
    std::string state;
    bool operator==(const OAuthLoopbackCallback&) const = default;
};

// The strict reader of a callback request head. Stateless; any thread.
namespace OAuthLoopbackCallbackParser {

// A GET of "/auth/callback" over HTTP/1.1 with exactly one Host "localhost:<expectedPort>" and a
// query with a non-empty state; throws OAuthSupportError::malformedCallback otherwise.
OAuthLoopbackCallback parse(std::string_view head, std::uint16_t expectedPort);
// Percent escapes decoded; nothing for a raw byte outside 0x21-0x7E, a broken escape or a result
// that is not UTF-8. "+" stays a plus sign.
std::optional<std::string> strictPercentDecode(std::string_view piece);

}  // namespace OAuthLoopbackCallbackParser

}  // namespace tandrel
