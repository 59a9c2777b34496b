#include "TandrelApp/AudioCapture/AudioDuckingController.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using StreamIdentity = AudioDuckingDeviceClient::StreamIdentity;
using ElementProperty = AudioDuckingDeviceClient::ElementProperty;

// A volume of 0.0001 or less (on the server's scale, 65536 is 1) counts as silent.
constexpr std::uint32_t silentVolume = 6;

bool isSilent(const std::vector<std::uint32_t>& volumes) {
    return std::all_of(volumes.begin(), volumes.end(), [](std::uint32_t volume) { return volume <= silentVolume; });
}

nlohmann::json encode(const StreamIdentity& element) {
    nlohmann::json json{{"index", element.index}};
    if (element.processID) {
        json["process_id"] = *element.processID;
    }
    if (element.applicationName) {
        json["application_name"] = *element.applicationName;
    }
    return json;
}

StreamIdentity decodeIdentity(const nlohmann::json& json) {
    StreamIdentity element;
    element.index = json.at("index").get<std::uint32_t>();
    if (json.contains("process_id")) {
        element.processID = json.at("process_id").get<std::int64_t>();
    }
    if (json.contains("application_name")) {
        element.applicationName = json.at("application_name").get<std::string>();
    }
    return element;
}

// Puts back one mutation where the element still is as ducking left it.
void restoreMute(AudioDuckingDeviceClient& client, const AudioDuckingController::MuteMutation& mutation) {
    if (client.isMuted(mutation.element) == true) {
        client.setMuted(mutation.previousValue, mutation.element);
    }
}

void restoreVolume(AudioDuckingDeviceClient& client, const AudioDuckingController::VolumeMutation& mutation) {
    const auto volumes = client.channelVolumes(mutation.element);
    if (volumes && isSilent(*volumes)) {
        client.setChannelVolumes(mutation.previousValue, mutation.element);
    }
}

}  // namespace

AudioDuckingController::AudioDuckingController(std::shared_ptr<AudioDuckingDeviceClient> client,
                                               std::shared_ptr<SerialQueue> queue, double stabilizationTimeout,
                                               double stabilizationPollInterval,
                                               std::optional<std::filesystem::path> restoreRecordFile)
    : client_(std::move(client)),
      queue_(std::move(queue)),
      stabilizationTimeout_(stabilizationTimeout),
      stabilizationPollInterval_(stabilizationPollInterval),
      restoreRecordFile_(std::move(restoreRecordFile)) {}

AudioDuckingController::~AudioDuckingController() {
    // Work already queued runs before the controller goes; delayed polls find it gone.
    queue_->sync([this] { *alive_ = false; });
}

void AudioDuckingController::cancelPendingRestoreLocked(bool dropCompletions) {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    if (!isRestorePending_) {
        return;
    }
    ++restoreGeneration_;
    isRestorePending_ = false;
    if (dropCompletions) {
        restoreCompletions_.clear();
    }
}

bool AudioDuckingController::shouldDuckLocked() {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    return client_->defaultOutputRouteKind() != AudioOutputRouteKind::headphoneLike &&
           client_->outputActivityStatus() != AudioOutputActivityStatus::inactive;
}

void AudioDuckingController::beginDictationDucking(bool enabled) {
    queue_->async([this, enabled] {
        if (enabled) {
            cancelPendingRestoreLocked(true);
            duckingEnabledForSession_ = true;
            if (shouldDuckLocked()) {
                duckCurrentDefaultDevice();
            }
            return;
        }
        cancelPendingRestoreLocked(false);
        duckingEnabledForSession_ = false;
        ++restoreGeneration_;
        isRestorePending_ = true;
        scheduleRestoreAfterCodecStabilizationLocked(
            restoreGeneration_, std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                      std::chrono::duration<double>(stabilizationTimeout_)));
    });
}

void AudioDuckingController::ensureCurrentDefaultDucked() {
    queue_->async([this] {
        if (duckingEnabledForSession_ && shouldDuckLocked()) {
            duckCurrentDefaultDevice();
        }
    });
}

void AudioDuckingController::restoreDictationDucking(std::function<void()> completion) {
    queue_->async([this, completion = std::move(completion)]() mutable {
        if (completion) {
            restoreCompletions_.push_back(std::move(completion));
        }
        ++restoreGeneration_;
        isRestorePending_ = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                     std::chrono::duration<double>(stabilizationTimeout_));
        scheduleRestoreAfterCodecStabilizationLocked(restoreGeneration_, deadline);
    });
}

void AudioDuckingController::duckCurrentDefaultDevice() {
    const std::optional<std::uint32_t> device = client_->defaultOutputDeviceID();
    if (!device || !client_->deviceExists(*device) || snapshots_.contains(*device)) {
        return;
    }
    DeviceSnapshot snapshot;
    snapshot.deviceID = *device;
    snapshot.sampleRate = client_->nominalSampleRate(*device);
    for (const StreamIdentity& element : client_->supportedElements(ElementProperty::mute, *device)) {
        const std::optional<bool> muted = client_->isMuted(element);
        if (!muted || *muted) {
            continue;
        }
        if (client_->setMuted(true, element)) {
            snapshot.muteMutations.push_back({element, false});
        }
    }
    if (snapshot.muteMutations.empty()) {
        for (const StreamIdentity& element : client_->supportedElements(ElementProperty::volume, *device)) {
            const auto volumes = client_->channelVolumes(element);
            if (!volumes || isSilent(*volumes)) {
                continue;
            }
            if (client_->setChannelVolumes(std::vector<std::uint32_t>(volumes->size(), 0), element)) {
                snapshot.volumeMutations.push_back({element, *volumes});
            }
        }
    }
    if (snapshot.muteMutations.empty() && snapshot.volumeMutations.empty()) {
        return;
    }
    snapshots_[*device] = std::move(snapshot);
    writeRestoreRecordLocked();
}

void AudioDuckingController::scheduleRestoreAfterCodecStabilizationLocked(std::uint64_t generation,
                                                                          std::chrono::steady_clock::time_point deadline) {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    if (generation != restoreGeneration_) {
        return;
    }
    if (!shouldWaitForCodecStabilizationLocked(deadline)) {
        applyRestoreLocked(generation);
        return;
    }
    const auto interval = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(stabilizationPollInterval_));
    queue_->asyncAfter(interval, [this, alive = alive_, generation, deadline] {
        if (*alive) {
            scheduleRestoreAfterCodecStabilizationLocked(generation, deadline);
        }
    });
}

bool AudioDuckingController::shouldWaitForCodecStabilizationLocked(std::chrono::steady_clock::time_point deadline) {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    if (stabilizationTimeout_ <= 0 || stabilizationPollInterval_ <= 0 || std::chrono::steady_clock::now() >= deadline) {
        return false;
    }
    const std::optional<std::uint32_t> device = client_->defaultOutputDeviceID();
    if (!device) {
        return false;
    }
    const auto snapshot = snapshots_.find(*device);
    if (snapshot == snapshots_.end() || !snapshot->second.sampleRate) {
        return false;
    }
    const std::optional<double> rate = client_->nominalSampleRate(*device);
    return rate && std::fabs(*rate - *snapshot->second.sampleRate) > 0.5;
}

void AudioDuckingController::applyRestoreLocked(std::uint64_t generation) {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    if (generation != restoreGeneration_) {
        return;
    }
    const std::map<std::uint32_t, DeviceSnapshot> taken = std::exchange(snapshots_, {});
    duckingEnabledForSession_ = false;
    isRestorePending_ = false;
    const std::vector<std::function<void()>> completions = std::exchange(restoreCompletions_, {});
    for (const auto& [device, snapshot] : taken) {
        if (!client_->deviceExists(device)) {  // the server numbers its first output 0
            continue;
        }
        for (const MuteMutation& mutation : snapshot.muteMutations) {
            restoreMute(*client_, mutation);
        }
        for (const VolumeMutation& mutation : snapshot.volumeMutations) {
            restoreVolume(*client_, mutation);
        }
    }
    if (!taken.empty()) {
        writeRestoreRecordLocked();
    }
    for (const auto& completion : completions) {
        completion();
    }
}

void AudioDuckingController::writeRestoreRecordLocked() {
    TANDREL_CHECK_ON_EXECUTOR(*queue_);
    if (!restoreRecordFile_) {
        return;
    }
    const std::filesystem::path& file = *restoreRecordFile_;
    try {
        if (snapshots_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            return;
        }
        nlohmann::json mutations = nlohmann::json::array();
        for (const auto& [device, snapshot] : snapshots_) {
            for (const MuteMutation& mutation : snapshot.muteMutations) {
                mutations.push_back({{"kind", "mute"}, {"stream", encode(mutation.element)}, {"previous_muted", mutation.previousValue}});
            }
            for (const VolumeMutation& mutation : snapshot.volumeMutations) {
                mutations.push_back(
                    {{"kind", "volume"}, {"stream", encode(mutation.element)}, {"previous_volumes", mutation.previousValue}});
            }
        }
        const std::string text = nlohmann::json{{"version", 1}, {"mutations", mutations}}.dump();
        // Written beside the record and renamed over it, so a crash leaves the old or the new one.
        const std::filesystem::path staging = file.string() + ".staging";
        {
            std::error_code ignored;
            std::filesystem::remove(staging, ignored);
            platform::FileDescriptor descriptor =
                platform::Files::open(staging, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            platform::Files::writeEverything(descriptor.get(), text, staging);
            platform::Files::sync(descriptor.get(), staging);
        }
        platform::Files::moveReplacing(staging, file);
        platform::Files::syncFolder(file.parent_path());
    } catch (const std::exception&) {
        // Ducking itself goes on; only a crash during it would now leave the streams silent.
        Log::dictationSession().publicError("ducking_restore_record_failed");
    }
}

void AudioDuckingController::restoreFromRecord(AudioDuckingDeviceClient& client, const std::filesystem::path& recordFile) {
    std::error_code missing;
    if (!std::filesystem::exists(recordFile, missing)) {
        return;
    }
    std::vector<MuteMutation> mutes;
    std::vector<VolumeMutation> volumes;
    try {
        std::ifstream in(recordFile);
        const nlohmann::json record = nlohmann::json::parse(in);
        for (const nlohmann::json& mutation : record.at("mutations")) {
            const StreamIdentity element = decodeIdentity(mutation.at("stream"));
            if (mutation.at("kind") == "mute") {
                mutes.push_back({element, mutation.at("previous_muted").get<bool>()});
            } else if (mutation.at("kind") == "volume") {
                volumes.push_back({element, mutation.at("previous_volumes").get<std::vector<std::uint32_t>>()});
            }
        }
    } catch (const std::exception&) {
        Log::dictationSession().publicError("ducking_restore_record_unreadable");
        std::error_code ignored;
        std::filesystem::remove(recordFile, ignored);
        return;
    }
    if (client.outputActivityStatus() == AudioOutputActivityStatus::unknown) {
        return;  // no sound server now: the record waits for the next launch
    }
    for (const MuteMutation& mutation : mutes) {
        restoreMute(client, mutation);
    }
    for (const VolumeMutation& mutation : volumes) {
        restoreVolume(client, mutation);
    }
    std::error_code ignored;
    std::filesystem::remove(recordFile, ignored);
    Log::dictationSession().publicNotice("ducking_restored_from_record",
                              {LogPublicField::count("streams", static_cast<std::int64_t>(mutes.size() + volumes.size()))});
}

}  // namespace tandrel
