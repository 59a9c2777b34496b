#include "ModelHostStandIn.hpp"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace tandrel::testing {

ModelHostStandIn::ModelHostStandIn() : server_(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            auto found = routes_.find(request.path);
            if (found == routes_.end()) {
                response.status = 404;
                response.set_content("<html><body>Not Found</body></html>", "text/html");
                return;
            }
            Route& route = found->second;
            const bool isHead = request.method == "HEAD";
            reply = route.replies[std::min(route.requests - route.heads, route.replies.size() - 1)];
            ++route.requests;
            if (isHead) {
                ++route.heads;
            }
        }
        response.status = reply.status;
        if (!reply.location.empty()) {
            response.set_header("Location", reply.location);
        }
        auto body = std::make_shared<std::string>(reply.body);
        if (!reply.announceLength) {
            response.set_chunked_content_provider(reply.contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body->size()) {
                    sink.write(body->data() + offset, body->size() - offset);
                }
                sink.done();
                return true;
            });
            return;
        }
        const auto limit = reply.truncateAfter ? reply.truncateAfter : reply.stallAfter;
        const bool stall = reply.stallAfter.has_value();
        response.set_content_provider(
            body->size(), reply.contentType,
            [this, body, limit, stall](size_t offset, size_t length, httplib::DataSink& sink) {
                const size_t end = limit ? std::min(*limit, body->size()) : body->size();
                if (offset < end) {
                    sink.write(body->data() + offset, std::min(length, end - offset));
                    return true;
                }
                if (stall) {
                    ++stalled_;
                    while (!stopping_ && sink.is_writable()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                }
                return false;
            });
    };
    server_->Get(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("the model host stand-in could not bind to 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ModelHostStandIn::~ModelHostStandIn() {
    stopping_ = true;
    server_->stop();
    thread_.join();
}

void ModelHostStandIn::serve(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{std::move(replies)};
}

std::string ModelHostStandIn::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::size_t ModelHostStandIn::requestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = routes_.find(path);
    return found == routes_.end() ? 0 : found->second.requests;
}

std::size_t ModelHostStandIn::headCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto found = routes_.find(path);
    return found == routes_.end() ? 0 : found->second.heads;
}

void ModelHostStandIn::waitUntilStalled() const {
    while (stalled_ == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tandrel::testing
