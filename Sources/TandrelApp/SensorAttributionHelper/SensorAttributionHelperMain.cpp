// Prints "Active activity attributions changed to [...]" on standard output whenever the set of
// applications that record audio or hold a camera changes: one quoted "mic:<bundle id>" item per
// recording application and one "cam:<bundle id>" per camera user, named by the application
// identity table. Reads the sound server's record streams and the holders of /dev/video*;
// it wakes on their changes. Ends on SIGTERM, or when its standard output closes.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "Platform/Files/FileChangeWatcher.hpp"
#include "Platform/Process/OpenFileHolders.hpp"
#include "Platform/Sound/SoundServerWatcher.hpp"
#include "TandrelApp/MeetingDetection/AudioProcessAttributionCollector.hpp"

namespace {

std::atomic<bool> ending{false};
std::mutex mutex;
std::condition_variable changed;
bool pending = true;

void wake() {
    {
        const std::lock_guard lock(mutex);
        pending = true;
    }
    changed.notify_one();
}

std::vector<std::filesystem::path> videoNodes(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().filename().string().starts_with("video")) {
            nodes.push_back(entry.path());
        }
    }
    return nodes;
}

std::string quoted(const std::set<std::string>& ids, const char* kind) {
    std::string items;
    for (const auto& id : ids) {
        items += (items.empty() ? "" : ", ") + std::string("\"") + kind + ":" + id + "\"";
    }
    return items;
}

}  // namespace

int main() {
    using namespace tandrel;
    ::signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = [](int) { ending.store(true); };
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    const auto& identities = LinuxApplicationIdentities::shipped();
    AudioProcessAttributionCollector audio(std::string(MeetingCandidateResolver::applicationBundleIdentifier),
                                           identities, -1);
    const std::filesystem::path devices = "/dev";
    const auto soundWatch =
        platform::SoundServerWatcher::start("Velloro sensor attribution", wake, platform::SoundServerWatcher::Scope::devicesAndStreams);
    const auto fileWatch = platform::FileChangeWatcher::start(wake);
    std::vector<platform::FileChangeWatcher::WatchID> nodeWatches;

    std::optional<std::string> last;
    auto lastScan = std::chrono::steady_clock::time_point{};
    while (!ending.load()) {
        {
            std::unique_lock lock(mutex);
            // A signal does not end the wait: wake often enough to end promptly on SIGTERM, and
            // look again every two seconds even when nothing reported a change.
            changed.wait_for(lock, std::chrono::milliseconds(100), [] { return pending || ending.load(); });
            const bool due = std::chrono::steady_clock::now() - lastScan >= std::chrono::seconds(2);
            if (ending.load() || (!pending && !due)) {
                continue;
            }
            pending = false;
        }
        lastScan = std::chrono::steady_clock::now();
        const auto nodes = videoNodes(devices);
        if (fileWatch) {
            for (const auto watch : nodeWatches) {
                fileWatch->remove(watch);
            }
            nodeWatches.clear();
            nodeWatches.push_back(fileWatch->watchFolderEntries(devices));
            for (const auto& node : nodes) {
                nodeWatches.push_back(fileWatch->watchOpenAndClose(node));
            }
        }
        std::set<std::string> mic;
        for (const auto& process : audio.activeInputProcesses()) {
            mic.insert(process.bundleID);
        }
        std::set<std::string> camera;
        for (const pid_t pid : platform::processesHoldingOpen(nodes)) {
            camera.insert(identities.bundleIDOfProcess(pid).value_or("pid:" + std::to_string(pid)));
        }
        std::string items = quoted(mic, "mic");
        const std::string cameras = quoted(camera, "cam");
        items += (!items.empty() && !cameras.empty() ? ", " : "") + cameras;
        if (items != last) {
            last = items;
            if (std::printf("Active activity attributions changed to [%s]\n", items.c_str()) < 0 || std::fflush(stdout) != 0) {
                return 0;  // nobody reads any more
            }
        }
    }
    return 0;
}
