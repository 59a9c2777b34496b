#include "Platform/Http/LoopbackHeadListener.hpp"

#include <string_view>
#include <utility>

namespace tandrel::platform {

namespace {

constexpr std::string_view headEnd = "\r\n\r\n";
constexpr std::size_t readChunkBytes = 4096;

}  // namespace

// The callbacks and limits, on the delivering executor only.
struct LoopbackHeadListener::State {
    Limits limits;
    Callbacks callbacks;
    bool cancelled = false;

    static void read(const std::weak_ptr<State>& weak, const std::shared_ptr<LoopbackConnection>& connection,
                     std::shared_ptr<std::string> accumulated) {
        connection->receive(readChunkBytes, [weak, connection, accumulated](std::string bytes, bool finished, bool failed) {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || state->cancelled) {
                return;
            }
            accumulated->append(bytes);
            if (accumulated->size() > state->limits.maxHeadBytes) {
                deliver(state, connection, {});
                return;
            }
            const std::size_t end = accumulated->find(headEnd);
            if (end == std::string::npos) {
                if (!finished && !failed && !bytes.empty()) {
                    read(weak, connection, accumulated);
                } else {
                    deliver(state, connection, {});
                }
                return;
            }
            if (end + headEnd.size() == accumulated->size()) {
                deliver(state, connection, std::move(*accumulated));
            } else {
                // A body or a second request: not what this intake reads.
                deliver(state, connection, {});
            }
        });
    }

    static void deliver(const std::shared_ptr<State>& state, const std::shared_ptr<LoopbackConnection>& connection,
                        std::string head) {
        // From now on the deadline bounds the wait for the answer.
        connection->armDeadline(state->limits.readTimeout);
        auto used = std::make_shared<bool>(false);
        LoopbackResponder respond = [weak = std::weak_ptr<State>(state), connection, used](
                                        std::string bytes, std::function<void()> sent) {
            const std::shared_ptr<State> current = weak.lock();
            if (!current || current->cancelled || *used) {
                return;
            }
            *used = true;
            connection->send(std::move(bytes), [connection, sent = std::move(sent)] {
                if (sent) {
                    sent();
                }
                connection->cancel();
            });
        };
        if (state->callbacks.onRequest) {
            state->callbacks.onRequest(std::move(head), std::move(respond));
        }
    }
};

namespace {

LoopbackListener::Limits headListenerLimits(const LoopbackHeadListener::Limits& limits) {
    LoopbackListener::Limits listenerLimits;
    listenerLimits.requestTimeout = limits.readTimeout;
    listenerLimits.maxPendingConnections = limits.maxConnections;
    return listenerLimits;
}

}  // namespace

LoopbackHeadListener::LoopbackHeadListener(std::uint16_t port, Executor& deliverOn, Limits limits)
    : state_(std::make_shared<State>(State{limits, {}, false})),
      listener_(port, deliverOn, headListenerLimits(limits)) {}

LoopbackHeadListener::~LoopbackHeadListener() { cancel(); }

void LoopbackHeadListener::start(Callbacks callbacks) {
    if (state_->cancelled) {
        return;
    }
    state_->callbacks = std::move(callbacks);
    std::weak_ptr<State> weak = state_;
    listener_.start({[weak] {
                         if (const auto state = weak.lock(); state && state->callbacks.onReady) {
                             state->callbacks.onReady();
                         }
                     },
                     [weak] {
                         if (const auto state = weak.lock(); state && state->callbacks.onFailure) {
                             state->callbacks.onFailure();
                         }
                     },
                     [weak](std::shared_ptr<LoopbackConnection> connection) {
                         State::read(weak, connection, std::make_shared<std::string>());
                     }});
}

void LoopbackHeadListener::cancel() {
    state_->cancelled = true;
    state_->callbacks = {};
    listener_.cancel();
}

std::uint16_t LoopbackHeadListener::boundPort() const { return listener_.boundPort(); }

}  // namespace tandrel::platform
