#include "TandrelApp/MeetingDetection/AudioProcessAttributionCollector.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerWatcher.hpp"

namespace tandrel {

namespace {

constexpr auto serverTimeout = std::chrono::seconds(1);

std::unique_ptr<platform::SoundServerContext> connectBriefly() {
    try {
        return platform::SoundServerContext::connect("Velloro meeting detection",
                                                     std::chrono::steady_clock::now() + serverTimeout);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string displayNameFor(const std::optional<std::string>& applicationName, const std::string& bundleID) {
    if (applicationName) {
        return *applicationName;
    }
    if (const auto browser = MeetingCandidateResolver::browserApps().find(bundleID);
        browser != MeetingCandidateResolver::browserApps().end()) {
        return browser->second;
    }
    if (const auto app = MeetingCandidateResolver::dedicatedApps().find(bundleID);
        app != MeetingCandidateResolver::dedicatedApps().end()) {
        return app->second.name;
    }
    return bundleID;
}

std::optional<std::string> programName(const std::optional<std::string>& binary) {
    if (!binary) {
        return std::nullopt;
    }
    return std::filesystem::path(*binary).filename().string();
}

}  // namespace

AudioProcessAttributionCollector::AudioProcessAttributionCollector(std::string ownBundleID,
                                                                   const LinuxApplicationIdentities& identities,
                                                                   pid_t ownProcessID)
    : ownBundleID_(std::move(ownBundleID)), identities_(identities), ownProcessID_(ownProcessID) {}

std::vector<AudioProcessActivity> AudioProcessAttributionCollector::describe(
    const std::vector<platform::SoundSourceOutput>& recordStreams,
    const std::vector<std::pair<platform::SoundStreamOwner, bool>>& playbackStreams) const {
    std::vector<AudioProcessActivity> processes;
    for (const auto& stream : recordStreams) {
        const auto& owner = stream.owner;
        // A stream that names no process cannot be attributed; a paused one captures nothing.
        if (stream.corked || !owner.processID || *owner.processID < 1 ||
            *owner.processID > std::numeric_limits<std::int32_t>::max()) {
            continue;
        }
        const auto pid = static_cast<std::int32_t>(*owner.processID);
        const std::uint32_t deviceID = stream.sourceIndex + 1;
        const auto known = std::ranges::find(processes, pid, &AudioProcessActivity::pid);
        if (known != processes.end()) {
            if (std::ranges::find(known->deviceIDs, deviceID) == known->deviceIDs.end()) {
                known->deviceIDs.push_back(deviceID);
            }
            continue;
        }
        std::string bundleID;
        if (pid == ownProcessID_) {
            bundleID = ownBundleID_;
        } else {
            bundleID = identities_
                           .bundleID({.flatpakID = owner.sandboxAppID,
                                      .desktopID = owner.applicationID,
                                      .binary = programName(owner.processBinary)})
                           .value_or("pid:" + std::to_string(pid));
        }
        const bool plays = std::ranges::any_of(playbackStreams, [&](const auto& playback) {
            return !playback.second && playback.first.processID == owner.processID;
        });
        processes.push_back(AudioProcessActivity{.pid = pid,
                                                 .bundleID = bundleID,
                                                 .appName = displayNameFor(owner.applicationName, bundleID),
                                                 .isRunningInput = true,
                                                 .isRunningOutput = plays,
                                                 .deviceIDs = {deviceID}});
    }
    return processes;
}

std::vector<AudioProcessActivity> AudioProcessAttributionCollector::activeInputProcesses() {
    const auto server = connectBriefly();
    if (!server) {
        return {};
    }
    try {
        return activeInputProcesses(*server);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<AudioProcessActivity> AudioProcessAttributionCollector::activeInputProcesses(
    platform::SoundServerContext& server) const {
    const auto deadline = std::chrono::steady_clock::now() + serverTimeout;
    const auto recordStreams = server.sourceOutputs(deadline);
    return describe(recordStreams, recordStreams.empty() ? decltype(server.sinkInputOwners(deadline)){}
                                                         : server.sinkInputOwners(deadline));
}

bool AudioProcessAttributionCollector::isInputDeviceRunning(std::uint32_t deviceID) {
    if (deviceID == 0) {
        return false;
    }
    const auto server = connectBriefly();
    try {
        return server && server->isSourceRunning(deviceID - 1, std::chrono::steady_clock::now() + serverTimeout);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::uint32_t> AudioProcessAttributionCollector::defaultInputDeviceID() {
    const auto server = connectBriefly();
    if (!server) {
        return std::nullopt;
    }
    try {
        const auto devices = server->devices(std::chrono::steady_clock::now() + serverTimeout);
        for (const auto& source : devices.sources) {
            if (devices.defaultSourceName == source.name) {
                return source.index + 1;
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::shared_ptr<void> AudioProcessAttributionCollector::watchChanges(std::function<void()> onChange) {
    return platform::SoundServerWatcher::start("Velloro meeting detection", std::move(onChange),
                                               platform::SoundServerWatcher::Scope::devicesAndStreams);
}

}  // namespace tandrel
