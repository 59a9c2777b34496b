#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tandrel::testing {

// A remote service of our own on 127.0.0.1, over https with a certificate of a test authority for
// the names it is told to stand in for (or over plain http). With route() in force the HTTP client
// sends the connections for those names and ports here, so a request to "https://api.openai.com"
// classifies as remote while every byte stays on this machine. Each path answers a scripted list
// of replies in turn (the last repeats); every other path answers 404 and counts as a stray hit.
// Thread-safe.
class ServiceStandIn {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::vector<std::pair<std::string, std::string>> headers;

        static Reply json(std::string body) { return {200, std::move(body), "application/json", {}}; }
        static Reply withStatus(int status, std::string body = {}) { return {status, std::move(body), "application/json", {}}; }
        static Reply redirect(int status, const std::string& location) {
            return {status, {}, "text/plain", {{"Location", location}}};
        }
    };
    struct Request {
        std::string method;
        std::string path;
        std::string query;  // as sent, without "?"; empty when none
        std::string body;
        std::multimap<std::string, std::string> headers;
    };
    enum class Scheme { https, http };

    // Stands in for each "host:port" of `names` (for example "api.openai.com:443").
    explicit ServiceStandIn(std::vector<std::string> names, Scheme scheme = Scheme::https);
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    void serve(const std::string& path, std::vector<Reply> replies);
    // Each request to `path` answered by `respond`, on the stand-in's thread.
    void serve(const std::string& path, std::function<Reply(const Request&)> respond);
    void serve(const std::string& path, Reply reply) { serve(path, std::vector<Reply>{std::move(reply)}); }
    // Each request to `path` answered 200 with a "text/event-stream" body sent as `parts`, each its
    // own chunked write after `beforePart(index)` returns (on the stand-in's thread), so a test
    // can hold the rest back. Replaces what else `path` served.
    struct Stream {
        std::vector<std::string> parts;
        std::function<void(std::size_t index)> beforePart;
    };
    void serveStream(const std::string& path, Stream stream);

    // Every request that reached the stand-in, in order of arrival.
    std::vector<Request> requests() const;
    std::size_t hitCount() const { return requests().size(); }

    // Routes the HTTP client's connections for the names of every stand-in alive to them, trusting
    // the test authority. Called by the constructor and destructor.
    static void updateRouting();

    int port() const { return port_; }

private:
    std::vector<std::string> names_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::vector<Reply>, std::size_t>> routes_;
    std::map<std::string, std::function<Reply(const Request&)>> responders_;
    std::map<std::string, Stream> streams_;
    std::vector<Request> requests_;
};

}  // namespace tandrel::testing
