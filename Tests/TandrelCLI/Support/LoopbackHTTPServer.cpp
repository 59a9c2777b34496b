#include "TandrelCLI/Support/LoopbackHTTPServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tandrel::testing {

namespace {

int boundLoopbackSocket(std::int64_t& port) {
    const int socketFD = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socketFD < 0 || bind(socketFD, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socketFD, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("could not bind a loopback socket");
    }
    port = ntohs(address.sin_port);
    return socketFD;
}

std::string requestHead(int connection) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
        if (received <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    return head.substr(0, head.find("\r\n"));
}

}  // namespace

LoopbackHTTPServer::LoopbackHTTPServer(int status, Behaviour behaviour) : status_(status), behaviour_(behaviour) {
    listener_ = boundLoopbackSocket(port_);
    if (listen(listener_, 16) != 0 || pipe(stopPipe_) != 0) {
        throw std::runtime_error("could not start the loopback server");
    }
    thread_ = std::thread([this] { serve(); });
}

LoopbackHTTPServer::~LoopbackHTTPServer() {
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], "x", 1);
    thread_.join();
    for (int connection : heldConnections_) {
        close(connection);
    }
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<std::string> LoopbackHTTPServer::requestLines() const {
    std::lock_guard lock(mutex_);
    return requestLines_;
}

void LoopbackHTTPServer::serve() {
    while (true) {
        pollfd descriptors[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0 || descriptors[1].revents != 0) {
            return;
        }
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        const std::string line = requestHead(connection);
        {
            std::lock_guard lock(mutex_);
            requestLines_.push_back(line);
        }
        if (behaviour_ == Behaviour::stayQuiet) {
            heldConnections_.push_back(connection);
            continue;
        }
        const std::string body = status_ == 200 ? R"({"status":"ok","app":"tandrel"})"
                                                : R"({"status":"unavailable","reason":"database_unavailable"})";
        const std::string response = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Type: application/json\r\n"
                                     "Content-Length: " + std::to_string(body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const ssize_t sent = send(connection, response.data(), response.size(), MSG_NOSIGNAL);
        close(connection);
    }
}

std::int64_t unusedLoopbackPort() {
    std::int64_t port = 0;
    close(boundLoopbackSocket(port));
    return port;
}

}  // namespace tandrel::testing
