#include "Support/CorvServerStandInProcess.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "Platform/Http/HttpClient.hpp"

namespace tandrel::testing {

namespace {
// Only a stand-in that never comes up waits this long: the test then fails instead of hanging.
constexpr auto kStandInStartLimit = std::chrono::seconds(60);
}  // namespace

CorvServerStandInProcess::CorvServerStandInProcess(std::vector<std::string> switches) {
    const auto dataDir = directory_ / "corv";
    const auto config = directory_ / "config.yaml";
    std::ofstream(config) << "listen:\n  addr: \"127.0.0.1:0\"\nwebUI:\n  enabled: false\n";
    std::vector<std::string> arguments{"run", "--data-dir", dataDir.string(), "--config", config.string()};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    process_ = std::make_unique<platform::ChildProcess>(TANDREL_CORV_STAND_IN, arguments);
    process_->onOutput = [this](const std::string& chunk) { take(chunk); };
    process_->onExit = [this] {
        std::lock_guard lock(mutex_);
        exited_ = true;
        changed_.notify_all();
    };
    process_->run();
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kStandInStartLimit, [this] { return !listening_.empty() || exited_; }) || listening_.empty()) {
        throw std::runtime_error("the knowledge-base server stand-in did not announce its address");
    }
    baseURL_ = "http://" + listening_;
}

CorvServerStandInProcess::~CorvServerStandInProcess() { process_.reset(); }

void CorvServerStandInProcess::take(const std::string& chunk) {
    std::lock_guard lock(mutex_);
    pending_ += chunk;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line.rfind("LISTENING ", 0) == 0) {
            listening_ = line.substr(10);
        } else if (line.rfind("REQUEST ", 0) == 0 && line.find(" /v1/") != std::string::npos) {
            requests_.push_back(line.substr(8));
        }
    }
    changed_.notify_all();
}

std::vector<std::string> CorvServerStandInProcess::requests() const {
    const platform::HttpExchange answer =
        platform::HttpClient::send(platform::HttpRequest(baseURL_ + "/stand-in/requests"));
    const std::size_t reported = nlohmann::json::parse(answer.body).at("count").get<std::size_t>();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= reported || exited_; });
    return requests_;
}

void CorvServerStandInProcess::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count || exited_; });
}

void CorvServerStandInProcess::waitForExit() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return exited_; });
}

nlohmann::json CorvServerStandInProcess::store() const {
    const platform::HttpExchange answer = platform::HttpClient::send(platform::HttpRequest(baseURL_ + "/stand-in/store"));
    return nlohmann::json::parse(answer.body);
}

}  // namespace tandrel::testing
