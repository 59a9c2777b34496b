#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Process/ChildProcess.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// The knowledge-base server stand-in run as a child process on a free loopback port, with its
// data folder and "config.yaml" in a temporary directory. Thread-safe.
class CorvServerStandInProcess {
public:
    // `switches` are the stand-in's own (--account-in-use, --answer-delay-ms N, ...).
    explicit CorvServerStandInProcess(std::vector<std::string> switches = {});
    ~CorvServerStandInProcess();

    // "http://127.0.0.1:<port>", from the LISTENING line.
    const std::string& baseURL() const { return baseURL_; }
    // The requests under "/v1" the stand-in reported, as "METHOD target", in order: every one
    // it had received when asked.
    std::vector<std::string> requests() const;
    // Blocks until at least `count` of them were reported.
    void waitForRequests(std::size_t count) const;
    // Everything the stand-in keeps, as it keeps it.
    nlohmann::json store() const;
    std::filesystem::path dataDirectory() const { return directory_ / "corv"; }
    // Blocks until the stand-in has ended.
    void waitForExit() const;

private:
    void take(const std::string& chunk);

    TemporaryDirectory directory_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string pending_;
    std::vector<std::string> requests_;
    std::string listening_;
    bool exited_ = false;
    std::string baseURL_;
    std::unique_ptr<platform::ChildProcess> process_;
};

}  // namespace tandrel::testing
