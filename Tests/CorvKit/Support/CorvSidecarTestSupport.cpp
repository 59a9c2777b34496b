#include "Support/CorvSidecarTestSupport.hpp"

#include <fstream>

#include "CorvKit/CorvClient.hpp"

namespace tandrel::testing {

Clock::TimerId WatchedClock::scheduleAfter(Duration delay, std::function<void()> fire) {
    TimerId id = 0;
    {
        std::lock_guard guard(mutex_);
        id = nextTimer_++;
    }
    // Not under our lock: the manual clock fires under its own. Shown as pending only once the
    // manual clock holds it, so that a test's advance() cannot pass it by.
    const TimerId inner = clock_.scheduleAfter(delay, [this, id, fire = std::move(fire)] {
        {
            std::lock_guard guard(mutex_);
            if (pending_.erase(id) == 0) {
                firedBeforeShown_.insert(id);
            }
        }
        fire();
    });
    std::lock_guard guard(mutex_);
    inner_.emplace(id, inner);
    if (firedBeforeShown_.erase(id) == 0) {
        pending_.emplace(id, delay);
        changed_.notify_all();
    }
    return id;
}

void WatchedClock::cancelTimer(TimerId timer) {
    TimerId inner = 0;
    {
        std::lock_guard guard(mutex_);
        pending_.erase(timer);
        const auto found = inner_.find(timer);
        if (found == inner_.end()) {
            return;
        }
        inner = found->second;
        inner_.erase(found);
    }
    clock_.cancelTimer(inner);
}

Clock::Duration WatchedClock::waitForPendingTimer(std::optional<Duration> ignored) {
    std::unique_lock guard(mutex_);
    std::optional<Duration> found;
    changed_.wait(guard, [&] {
        for (const auto& [id, delay] : pending_) {
            if (delay != ignored) {
                found = delay;
                return true;
            }
        }
        return false;
    });
    return *found;
}

void WatchedClock::waitForPendingTimers(std::size_t count) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return pending_.size() >= count; });
}

std::optional<std::string> MemoryMnemonicStore::loadMnemonic() {
    std::lock_guard guard(mutex);
    ++loads;
    if (readFails) {
        throw std::runtime_error("the keyring is locked");
    }
    return phrase;
}

void MemoryMnemonicStore::saveMnemonic(const std::string& mnemonic) {
    std::lock_guard guard(mutex);
    ++saves;
    if (savesToRefuse > 0) {
        --savesToRefuse;
        ++refusedSaves;
        throw std::runtime_error("the keyring refused the write");
    }
    phrase = mnemonic;
    changed.notify_all();
}

RecordingControlPlane::RecordingControlPlane(std::string baseURL, std::shared_ptr<std::vector<CorvAuthRequest>> authorizations)
    : client_(std::make_shared<CorvClient>(CorvClientConfiguration(std::move(baseURL)))), authorizations_(std::move(authorizations)) {}

Task<CorvHealth> RecordingControlPlane::health() const { return client_->health(); }
Task<CorvAuthStatus> RecordingControlPlane::authStatus() const { return client_->authStatus(); }
Task<CorvAuthResult> RecordingControlPlane::authorize(CorvAuthRequest request) const {
    authorizations_->push_back(request);
    return client_->authorize(std::move(request));
}
Task<void> RecordingControlPlane::shutdown() const { return client_->shutdown(); }

void AvailabilityRecorder::record(const CorvSidecarAvailability& value) {
    std::lock_guard guard(mutex_);
    values_.push_back(value);
    changed_.notify_all();
}

void AvailabilityRecorder::waitFor(const CorvSidecarAvailability& value, std::size_t occurrence) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return static_cast<std::size_t>(std::count(values_.begin(), values_.end(), value)) >= occurrence; });
}

CorvSidecarAvailability AvailabilityRecorder::waitForOutcome(std::size_t occurrence) {
    std::unique_lock guard(mutex_);
    std::optional<CorvSidecarAvailability> found;
    changed_.wait(guard, [&] {
        std::size_t seen = 0;
        for (const auto& value : values_) {
            if (value != CorvSidecarAvailability::down() && value != CorvSidecarAvailability::starting() && ++seen == occurrence) {
                found = value;
                return true;
            }
        }
        return false;
    });
    return *found;
}

std::vector<CorvSidecarAvailability> AvailabilityRecorder::values() {
    std::lock_guard guard(mutex_);
    return values_;
}

std::size_t AvailabilityRecorder::count(const CorvSidecarAvailability& value) {
    std::lock_guard guard(mutex_);
    return static_cast<std::size_t>(std::count(values_.begin(), values_.end(), value));
}

std::filesystem::path writeSidecarScript(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    const auto file = folder / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

std::filesystem::path standInWithSwitches(const std::filesystem::path& folder, const std::string& switches) {
    return writeSidecarScript(folder, "stand-in-with-switches", std::string("exec '") + TANDREL_CORV_STAND_IN + "' \"$@\" " + switches);
}

}  // namespace tandrel::testing
