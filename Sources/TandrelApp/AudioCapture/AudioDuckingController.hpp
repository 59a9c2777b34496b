#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/AudioCapture/AudioDuckingDeviceClient.hpp"

namespace tandrel {

// What dictation asks of output ducking; every operation queues its work and returns at once.
class AudioDuckingManaging {
public:
    virtual ~AudioDuckingManaging() = default;
    virtual void beginDictationDucking(bool enabled) = 0;
    virtual void ensureCurrentDefaultDucked() = 0;
    // Restores, then runs `completion` (if any) on the ducking queue.
    virtual void restoreDictationDucking(std::function<void()> completion = {}) = 0;
};

// Silences the other applications' playback on the default output for the length of a dictation
// (mutes their streams, or sets their volume to zero where a stream cannot be muted) unless the
// route is headphone-like or nothing else plays, and puts back exactly what it changed where the
// user has not changed it since. What it changed is also written to a restore record (0600) while
// it is in force, so that a crash cannot leave the applications silent: restoreFromRecord() at the
// next launch puts it back. State lives on `queue`.
class AudioDuckingController final : public AudioDuckingManaging {
public:
    static constexpr const char* restoreRecordFileName = "audio-ducking-restore.json";

    AudioDuckingController(std::shared_ptr<AudioDuckingDeviceClient> client, std::shared_ptr<SerialQueue> queue,
                           double stabilizationTimeout, double stabilizationPollInterval,
                           std::optional<std::filesystem::path> restoreRecordFile);
    ~AudioDuckingController() override;

    void beginDictationDucking(bool enabled) override;
    void ensureCurrentDefaultDucked() override;
    void restoreDictationDucking(std::function<void()> completion = {}) override;

    // Puts back what an earlier process recorded in `recordFile` and did not restore, where the
    // user has not changed it since, then removes the record. A record that cannot be read is
    // removed; one that names streams while the sound server is gone is kept for the next launch.
    static void restoreFromRecord(AudioDuckingDeviceClient& client, const std::filesystem::path& recordFile);

    struct MuteMutation {
        AudioDuckingDeviceClient::StreamIdentity element;
        bool previousValue = false;
    };
    struct VolumeMutation {
        AudioDuckingDeviceClient::StreamIdentity element;
        std::vector<std::uint32_t> previousValue;
    };

private:
    struct DeviceSnapshot {
        std::uint32_t deviceID = 0;
        std::optional<double> sampleRate;
        std::vector<MuteMutation> muteMutations;
        std::vector<VolumeMutation> volumeMutations;
    };

    void cancelPendingRestoreLocked(bool dropCompletions);
    bool shouldDuckLocked();
    void duckCurrentDefaultDevice();
    void scheduleRestoreAfterCodecStabilizationLocked(std::uint64_t generation, std::chrono::steady_clock::time_point deadline);
    bool shouldWaitForCodecStabilizationLocked(std::chrono::steady_clock::time_point deadline);
    void applyRestoreLocked(std::uint64_t generation);
    void writeRestoreRecordLocked();

    std::shared_ptr<AudioDuckingDeviceClient> client_;
    std::shared_ptr<SerialQueue> queue_;
    double stabilizationTimeout_;
    double stabilizationPollInterval_;
    std::optional<std::filesystem::path> restoreRecordFile_;
    bool duckingEnabledForSession_ = false;
    std::map<std::uint32_t, DeviceSnapshot> snapshots_;
    std::uint64_t restoreGeneration_ = 0;
    bool isRestorePending_ = false;
    std::vector<std::function<void()>> restoreCompletions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // delayed polls check it
};

}  // namespace tandrel
