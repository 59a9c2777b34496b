#pragma once

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "CorvKit/CorvSidecarSupervisor.hpp"

namespace tandrel::testing {

// A manual clock whose tests can wait until a timer is pending, and learn its delay.
class WatchedClock final : public Clock {
public:
    WallTime wallNow() const override { return clock_.wallNow(); }
    MonotonicTime monotonicNow() const override { return clock_.monotonicNow(); }
    TimerId scheduleAfter(Duration delay, std::function<void()> fire) override;
    void cancelTimer(TimerId timer) override;

    // Blocks until a timer whose delay differs from `ignored` is pending; its delay.
    Duration waitForPendingTimer(std::optional<Duration> ignored = std::nullopt);
    // Blocks until `count` timers are pending.
    void waitForPendingTimers(std::size_t count);
    void advance(Duration delay) { clock_.advance(delay); }

private:
    ManualClock clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<TimerId, Duration> pending_;
    std::map<TimerId, TimerId> inner_;
    std::set<TimerId> firedBeforeShown_;
    TimerId nextTimer_ = 1;
};

// The account phrase kept in memory; reads and writes can be made to fail.
class MemoryMnemonicStore final : public CorvMnemonicStoring {
public:
    std::optional<std::string> loadMnemonic() override;
    void saveMnemonic(const std::string& mnemonic) override;

    std::optional<std::string> phrase;
    bool readFails = false;
    int savesToRefuse = 0;
    int loads = 0;
    int saves = 0;
    int refusedSaves = 0;
    std::mutex mutex;
    std::condition_variable changed;
};

// The real client, with every authorisation request recorded.
class RecordingControlPlane final : public CorvSidecarControlPlane {
public:
    RecordingControlPlane(std::string baseURL, std::shared_ptr<std::vector<CorvAuthRequest>> authorizations);
    Task<CorvHealth> health() const override;
    Task<CorvAuthStatus> authStatus() const override;
    Task<CorvAuthResult> authorize(CorvAuthRequest request) const override;
    Task<void> shutdown() const override;

private:
    std::shared_ptr<const CorvSidecarControlPlane> client_;
    std::shared_ptr<std::vector<CorvAuthRequest>> authorizations_;
};

// Every value a supervisor publishes, in order.
class AvailabilityRecorder {
public:
    void record(const CorvSidecarAvailability& value);
    // Blocks until `value` has been published `occurrence` times in all.
    void waitFor(const CorvSidecarAvailability& value, std::size_t occurrence = 1);
    // Blocks until a value that is not `down` or `starting` is published; that value.
    CorvSidecarAvailability waitForOutcome(std::size_t occurrence = 1);
    std::vector<CorvSidecarAvailability> values();
    std::size_t count(const CorvSidecarAvailability& value);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CorvSidecarAvailability> values_;
};

// An executable shell script of `body` in `folder`.
std::filesystem::path writeSidecarScript(const std::filesystem::path& folder, const std::string& name, const std::string& body);

// The stand-in's path, with `switches` after the supervisor's arguments, as a script.
std::filesystem::path standInWithSwitches(const std::filesystem::path& folder, const std::string& switches);

}  // namespace tandrel::testing
