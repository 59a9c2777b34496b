#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tandrel::faults {

// How a start of the program went with its library.
enum class LibraryStartup {
    opened,   // the library opened and the local API answers its health route with 200
    refused,  // the program stayed up without the library (its recovery window)
    failed,   // the program ended, or said neither within the limit
};

// One answer of the local API, as a client reads it off the socket.
struct FaultResponse {
    int status = 0;  // 0 when the connection closed without an answer
    std::string head;
    std::string body;
    std::string header(const std::string& name) const;
};

FaultResponse parseFaultResponse(const std::string& bytes);

// The built tray program as a child process of the test, over a library folder of its own, its
// local API on `port` with `token` (stored in the Secret Service of the session bus, as the app
// itself keeps it) and control allowed. Killed when the object goes.
class RunningApp {
public:
    RunningApp(std::filesystem::path folder, std::uint16_t port, std::string token);
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    // The support folder holding the library and config.json.
    std::filesystem::path supportFolder() const;
    std::filesystem::path libraryFile() const { return supportFolder() / "recorder.db"; }

    // Starts the program and waits until it has opened its library (and its health route answers
    // 200) or refused it; the standard error says why when it failed.
    LibraryStartup start(std::chrono::seconds limit = std::chrono::seconds(60));
    // SIGKILL, as a crash or the OOM killer would end it, and reaped.
    void killOutright();
    // SIGTERM and the wait for its own end; its wait status, none when it did not end in `limit`.
    std::optional<int> quit(std::chrono::seconds limit = std::chrono::seconds(30));

    pid_t pid() const { return pid_; }
    // How many descriptors the program holds of connections to its local API (the listening
    // socket not counted): what a client that is done with it may leave behind.
    std::size_t openAPIConnectionCount() const;
    std::string standardError() const;

    // One request on a connection of its own, read until the server closes it.
    FaultResponse exchange(const std::string& method, const std::string& target, bool authorized = true,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) const;
    std::string requestHead(const std::string& method, const std::string& target, bool authorized) const;
    std::uint16_t port() const { return port_; }

private:
    void writeSettings() const;

    std::filesystem::path folder_;
    std::uint16_t port_;
    std::string token_;
    pid_t pid_ = -1;
};

}  // namespace tandrel::faults
