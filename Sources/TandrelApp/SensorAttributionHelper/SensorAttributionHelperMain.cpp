// Prints "Active activity attributions changed to [...]" on standard output whenever the set of
// applications that record audio or hold a camera changes: one quoted "mic:<bundle id>" item per
// recording application and one "cam:<bundle id>" per camera user, named by the application
// identity table. Reads the sound server's record streams and the holders of /dev/video*;
// it sleeps until one of them changes. Its one argument is the process id of the application
// that started it, with which it ends. Ends on SIGTERM, or when its standard output closes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "Platform/Files/FileChangeWatcher.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Process/OpenFileHolders.hpp"
#include "Platform/Process/ParentLifetime.hpp"
#include "Platform/Signals/TerminationSignals.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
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
    std::ranges::sort(nodes);
    return nodes;
}

// The nodes with their inodes: a camera plugged out and in again keeps its name, not its node.
std::vector<std::pair<std::filesystem::path, ino_t>> identified(const std::vector<std::filesystem::path>& nodes) {
    std::vector<std::pair<std::filesystem::path, ino_t>> identities;
    for (const auto& node : nodes) {
        try {
            const auto found = tandrel::platform::Files::linkStatus(node);
            identities.emplace_back(node, found ? found->st_ino : 0);
        } catch (const std::exception&) {
            identities.emplace_back(node, 0);
        }
    }
    return identities;
}

std::string quoted(const std::set<std::string>& ids, const char* kind) {
    std::string items;
    for (const auto& id : ids) {
        items += (items.empty() ? "" : ", ") + std::string("\"") + kind + ":" + id + "\"";
    }
    return items;
}

// The record streams over one connection kept from scan to scan; a connection that fails is
// dropped and the next scan connects again.
class RecordStreamListing {
public:
    explicit RecordStreamListing(const tandrel::AudioProcessAttributionCollector& collector) : collector_(collector) {}

    std::set<std::string> recordingBundleIDs() {
        using namespace std::chrono;
        std::set<std::string> ids;
        try {
            if (!server_) {
                server_ = tandrel::platform::SoundServerContext::connect("Velloro sensor attribution",
                                                                         steady_clock::now() + seconds(1));
            }
            if (server_) {
                for (const auto& process : collector_.activeInputProcesses(*server_)) {
                    ids.insert(process.bundleID);
                }
            }
        } catch (const std::exception&) {
            server_.reset();
        }
        return ids;
    }

private:
    const tandrel::AudioProcessAttributionCollector& collector_;
    std::unique_ptr<tandrel::platform::SoundServerContext> server_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tandrel;
    ::signal(SIGPIPE, SIG_IGN);
    // Before any thread starts, so that every thread leaves the requests to the descriptor; it
    // outlives main for the thread that waits on it.
    static platform::TerminationSignals terminationSignals;
    if (argc > 1) {
        platform::endWithParent(static_cast<pid_t>(std::atoll(argv[1])));
    }
    std::thread([] {
        terminationSignals.waitForRequest();
        ending.store(true);
        wake();
    }).detach();

    const auto& identities = LinuxApplicationIdentities::shipped();
    const AudioProcessAttributionCollector audio(std::string(MeetingCandidateResolver::applicationBundleIdentifier),
                                                 identities, -1);
    RecordStreamListing recordStreams(audio);
    const std::filesystem::path devices = "/dev";
    const auto soundWatch =
        platform::SoundServerWatcher::start("Velloro sensor attribution", wake, platform::SoundServerWatcher::Scope::devicesAndStreams);
    const auto fileWatch = platform::FileChangeWatcher::start(wake);
    if (fileWatch) {
        fileWatch->watchFolderEntries(devices);
    }
    std::vector<std::pair<std::filesystem::path, ino_t>> watchedNodes;
    std::vector<platform::FileChangeWatcher::WatchID> nodeWatches;

    std::optional<std::string> last;
    while (true) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [] { return pending || ending.load(); });
            if (ending.load()) {
                return 0;
            }
            pending = false;
        }
        const auto nodes = videoNodes(devices);
        // Watches are re-added only for a changed set of nodes: removing one makes the kernel
        // report the removal, and a watch re-added on every look would wake this loop for ever.
        if (auto current = identified(nodes); fileWatch && current != watchedNodes) {
            for (const auto watch : nodeWatches) {
                fileWatch->remove(watch);
            }
            nodeWatches.clear();
            for (const auto& node : nodes) {
                nodeWatches.push_back(fileWatch->watchOpenAndClose(node));
            }
            watchedNodes = std::move(current);
        }
        const std::set<std::string> mic = recordStreams.recordingBundleIDs();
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
}
