#include "Faults/RunningApp.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Support/LoopbackTestClient.hpp"
#include "TandrelApp/Credentials/SecureCredentialAccount.hpp"
#include "TandrelApp/Credentials/SecureCredentialStoreFactory.hpp"
#include "TandrelApp/Credentials/SystemSecureCredentialStore.hpp"

extern char** environ;

namespace tandrel::faults {

namespace fs = std::filesystem;

std::string FaultResponse::header(const std::string& name) const {
    const std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = at + name.size() + 4;
    return head.substr(start, head.find("\r\n", start) - start);
}

FaultResponse parseFaultResponse(const std::string& bytes) {
    FaultResponse response;
    const std::size_t end = bytes.find("\r\n\r\n");
    response.head = bytes.substr(0, end);
    response.body = end == std::string::npos ? "" : bytes.substr(end + 4);
    if (bytes.size() > 12 && bytes.starts_with("HTTP/1.1 ")) {
        response.status = std::stoi(bytes.substr(9, 3));
    }
    return response;
}

RunningApp::RunningApp(fs::path folder, std::uint16_t port, std::string token)
    : folder_(std::move(folder)), port_(port), token_(std::move(token)) {
    fs::create_directories(supportFolder());
    fs::permissions(supportFolder(), fs::perms::owner_all);
    SystemSecureCredentialStore(std::string(SecureCredentialStoreFactory::applicationService))
        .write(token_, SecureCredentialAccount::localAPIToken);
    writeSettings();
}

RunningApp::~RunningApp() {
    if (pid_ > 0) {
        killOutright();
    }
}

fs::path RunningApp::supportFolder() const { return folder_ / "data" / "Velloro Dev"; }

void RunningApp::writeSettings() const {
    const nlohmann::json settings = {{"local_api_enabled", true}, {"local_api_port", port_}, {"local_api_allow_control", true}};
    const fs::path file = supportFolder() / "config.json";
    std::ofstream(file) << settings.dump();
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

LibraryStartup RunningApp::start(std::chrono::seconds limit) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (!text.starts_with("XDG_DATA_HOME=") && !text.starts_with("XDG_CONFIG_HOME=") &&
            !text.starts_with("XDG_CACHE_HOME=") && !text.starts_with("QT_QUICK_BACKEND=")) {
            environment.push_back(text);
        }
    }
    environment.push_back("XDG_DATA_HOME=" + (folder_ / "data").string());
    environment.push_back("XDG_CONFIG_HOME=" + (folder_ / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (folder_ / "cache").string());
    // The test X server has no graphics hardware.
    environment.push_back("QT_QUICK_BACKEND=software");
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const std::string executable = TANDREL_APP_EXECUTABLE;
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int errors = ::open((folder_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(errors, STDERR_FILENO);
        ::execve(executable.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(nothing);
    ::close(errors);
    // Each start appends to the same standard error: only what this one wrote counts.
    const std::size_t logStart = standardError().size();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool opened = false;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return LibraryStartup::failed;
        }
        const std::string log = standardError().substr(logStart);
        if (log.find("[tandrel] database_startup_unavailable\n") != std::string::npos) {
            return LibraryStartup::refused;
        }
        opened = opened || log.find("[tandrel] database_startup_completed\n") != std::string::npos;
        if (opened && exchange("GET", "/v1/health", false, std::chrono::milliseconds(2000)).status == 200) {
            return LibraryStartup::opened;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return LibraryStartup::failed;
}

void RunningApp::killOutright() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::optional<int> RunningApp::quit(std::chrono::seconds limit) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

std::size_t RunningApp::openAPIConnectionCount() const {
    // The kernel's TCP tables name each socket by inode with its local port and state; the
    // program's descriptors name the inodes it holds.
    std::set<std::string> connectionInodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream stream(table);
        std::string line;
        std::getline(stream, line);
        while (std::getline(stream, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const std::size_t colon = local.rfind(':');
            constexpr const char* listening = "0A";
            if (colon != std::string::npos && state != listening &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port_) {
                connectionInodes.insert(inode);
            }
        }
    }
    std::size_t count = 0;
    std::error_code ignored;
    for (auto entry = fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored);
         entry != fs::directory_iterator(); entry.increment(ignored)) {
        const std::string target = fs::read_symlink(entry->path(), ignored).string();
        if (target.starts_with("socket:[") && connectionInodes.count(target.substr(8, target.size() - 9)) > 0) {
            ++count;
        }
    }
    return count;
}

std::string RunningApp::standardError() const {
    std::ifstream stream(folder_ / "stderr");
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::string RunningApp::requestHead(const std::string& method, const std::string& target, bool authorized) const {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (authorized) {
        head += "Authorization: Bearer " + token_ + "\r\n";
    }
    return head + "\r\n";
}

FaultResponse RunningApp::exchange(const std::string& method, const std::string& target, bool authorized,
                                   std::chrono::milliseconds limit) const {
    testing::RawLoopbackClient client(port_);
    if (!client.connected()) {
        return {};
    }
    client.send(requestHead(method, target, authorized));
    return parseFaultResponse(client.readUntilClosed(limit).value_or(""));
}

}  // namespace tandrel::faults
