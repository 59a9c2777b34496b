#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tandrel::testing {

// A model host of our own on 127.0.0.1 for download tests. Each path answers a scripted list
// of replies, one per request in turn (the last repeats); unknown paths answer 404.
class ModelHostStandIn {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/octet-stream";
        // Chunked transfer: no Content-Length at all.
        bool announceLength = true;
        // Announces the full length but sends only this many bytes, then drops the connection.
        std::optional<std::size_t> truncateAfter;
        // Sends this many bytes, then stalls until the stand-in stops.
        std::optional<std::size_t> stallAfter;
        // Location header of a redirect.
        std::string location;

        static Reply ok(std::string body) { return withStatus(200, std::move(body)); }
        static Reply withStatus(int status, std::string body = {}) {
            Reply reply;
            reply.status = status;
            reply.body = std::move(body);
            return reply;
        }
        static Reply redirect(std::string location) {
            Reply reply = withStatus(302);
            reply.location = std::move(location);
            return reply;
        }
        Reply withoutLength() const {
            Reply reply = *this;
            reply.announceLength = false;
            return reply;
        }
        Reply truncatedAfter(std::size_t count) const {
            Reply reply = *this;
            reply.truncateAfter = count;
            return reply;
        }
        Reply stalledAfter(std::size_t count) const {
            Reply reply = *this;
            reply.stallAfter = count;
            return reply;
        }
    };

    ModelHostStandIn();
    ~ModelHostStandIn();
    ModelHostStandIn(const ModelHostStandIn&) = delete;
    ModelHostStandIn& operator=(const ModelHostStandIn&) = delete;

    void serve(const std::string& path, std::vector<Reply> replies);
    void serve(const std::string& path, Reply reply) { serve(path, std::vector<Reply>{std::move(reply)}); }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;
    std::string url(const std::string& path) const { return baseURL() + path; }
    // Requests seen for a path (GET and HEAD), and of them the HEADs.
    std::size_t requestCount(const std::string& path) const;
    std::size_t headCount(const std::string& path) const;
    // Blocks until a stalled reply has sent its first bytes.
    void waitUntilStalled() const;

private:
    struct Route {
        std::vector<Reply> replies;
        std::size_t requests = 0;
        std::size_t heads = 0;
    };
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> stalled_{0};
};

}  // namespace tandrel::testing
