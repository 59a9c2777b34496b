#include "TandrelApp/MeetingDetection/SensorAttributionMonitor.hpp"

#include <unistd.h>

#include <regex>

#include "Platform/Process/ChildProcess.hpp"

namespace tandrel {

namespace {

constexpr std::string_view marker = "Active activity attributions changed to [";

// The helper program run as the child; it is given our process id to end with us.
class HelperSensorAttributionProcess final : public SensorAttributionProcess {
public:
    explicit HelperSensorAttributionProcess(std::filesystem::path program)
        : child_(std::move(program), {std::to_string(::getpid())}) {}
    bool isRunning() const override { return child_.isRunning(); }
    void installReadHandler(std::function<void(const std::string&)> handler) override {
        child_.onOutput = std::move(handler);
    }
    void installTerminationHandler(std::function<void()> handler) override { child_.onExit = std::move(handler); }
    void run() override { child_.run(); }
    void terminate() override { child_.terminate(); }
    void stopReads() override { child_.stopReads(); }
    void closeResources() override { child_.stopReads(); }

private:
    platform::ChildProcess child_;
};

}  // namespace

struct SensorAttributionMonitor::ProcessOwner {
    std::uint64_t id;
    std::uint64_t generation;
    std::unique_ptr<SensorAttributionProcess> process;
    Latch<bool> exit;
    std::string lineBuffer;
    std::mutex resourceLock;
    bool resourcesClosed = false;
};

SensorAttributionMonitor::ProcessFactory SensorAttributionMonitor::helperProcessFactory(std::filesystem::path helperProgram) {
    return [helperProgram] { return std::make_unique<HelperSensorAttributionProcess>(helperProgram); };
}

SensorAttributionMonitor::SensorAttributionMonitor(ProcessFactory processFactory, std::function<DetectionDate()> now,
                                                   Log log)
    : processFactory_(std::move(processFactory)), now_(std::move(now)), log_(std::move(log)) {}

SensorAttributionMonitor::~SensorAttributionMonitor() {
    std::shared_ptr<ProcessOwner> owner;
    {
        const std::lock_guard guard(lock_);
        ++lifecycleGeneration_;
        owner = std::move(owner_);
    }
    if (owner) {
        owner->process->stopReads();
        owner->process->terminate();
        // The handlers hold the monitor weakly; the process joins its thread when it goes.
    }
}

void SensorAttributionMonitor::start() {
    std::shared_ptr<ProcessOwner> owner;
    {
        const std::lock_guard guard(lock_);
        if (owner_) {
            return;
        }
        ++lifecycleGeneration_;
        owner = std::make_shared<ProcessOwner>();
        owner->id = nextOwnerID_++;
        owner->generation = lifecycleGeneration_;
        owner->process = processFactory_();
        owner_ = owner;
    }
    std::weak_ptr<int> alive = alive_;
    std::weak_ptr<ProcessOwner> weakOwner = owner;
    owner->process->installReadHandler([this, alive, id = owner->id, generation = owner->generation](const std::string& chunk) {
        if (!alive.expired()) {
            consume(chunk, id, generation);
        }
    });
    owner->process->installTerminationHandler([this, alive, weakOwner] {
        const auto exited = weakOwner.lock();
        if (exited && !alive.expired()) {
            processDidExit(exited);
        } else if (exited) {
            exited->exit.resolve(true);
        }
    });
    try {
        owner->process->run();
        log_.publicNotice("sensor_attribution_stream_started");
    } catch (const std::exception&) {
        log_.publicError("sensor_attribution_stream_failed");
        retireFailedStart(owner);
    }
}

std::optional<SensorAttributionSnapshot> SensorAttributionMonitor::parseSnapshot(const std::string& line,
                                                                                 DetectionDate now) {
    const auto start = line.find(marker);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const auto payloadStart = start + marker.size();
    const auto end = line.find(']', payloadStart);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    static const std::regex attribution("\"(mic|cam):([^\"]+)\"");
    const std::string payload = line.substr(payloadStart, end - payloadStart);
    SensorAttributionSnapshot snapshot;
    snapshot.observedAt = now;
    for (auto match = std::sregex_iterator(payload.begin(), payload.end(), attribution); match != std::sregex_iterator();
         ++match) {
        ((*match)[1] == "mic" ? snapshot.micBundleIDs : snapshot.cameraBundleIDs).insert((*match)[2]);
    }
    return snapshot;
}

void SensorAttributionMonitor::consume(const std::string& chunk, std::uint64_t ownerID, std::uint64_t generation) {
    std::vector<std::string> lines;
    {
        const std::lock_guard guard(lock_);
        if (!owner_ || owner_->id != ownerID || owner_->generation != generation || lifecycleGeneration_ != generation) {
            return;
        }
        std::string& buffer = owner_->lineBuffer;
        buffer += chunk;
        std::size_t from = 0;
        for (std::size_t newline; (newline = buffer.find('\n', from)) != std::string::npos; from = newline + 1) {
            lines.push_back(buffer.substr(from, newline - from));
        }
        buffer.erase(0, from);
    }
    for (const auto& line : lines) {
        const auto snapshot = parseSnapshot(line, now_());
        if (!snapshot) {
            continue;
        }
        std::function<void()> callback;
        bool stored = false;
        {
            const std::lock_guard guard(lock_);
            if (owner_ && owner_->id == ownerID && owner_->generation == generation && lifecycleGeneration_ == generation) {
                currentSnapshot_ = *snapshot;
                callback = onAttributionsChanged;
                stored = true;
            }
        }
        logSnapshot(*snapshot);
        if (stored && callback) {
            callback();
        }
    }
}

void SensorAttributionMonitor::logSnapshot(const SensorAttributionSnapshot& snapshot) const {
    if (snapshot.micBundleIDs.empty() && snapshot.cameraBundleIDs.empty()) {
        log_.publicNotice("sensor_attributions_cleared");
        return;
    }
    log_.publicNotice("sensor_attributions_updated",
                      {LogPublicField::count("mic_processes", static_cast<std::int64_t>(snapshot.micBundleIDs.size())),
                       LogPublicField::count("camera_processes", static_cast<std::int64_t>(snapshot.cameraBundleIDs.size()))});
}

SensorAttributionSnapshot SensorAttributionMonitor::snapshot(double maxAge, DetectionDate now) const {
    SensorAttributionSnapshot copy;
    {
        const std::lock_guard guard(lock_);
        copy = currentSnapshot_;
    }
    if (!copy.observedAt || secondsBetween(*copy.observedAt, now) > maxAge) {
        return SensorAttributionSnapshot::empty();
    }
    return copy;
}

bool SensorAttributionMonitor::hasProcessOwner() const {
    const std::lock_guard guard(lock_);
    return owner_ != nullptr;
}

void SensorAttributionMonitor::releaseResourcesOnce(ProcessOwner& owner) {
    {
        const std::lock_guard guard(owner.resourceLock);
        if (owner.resourcesClosed) {
            return;
        }
        owner.resourcesClosed = true;
    }
    owner.process->closeResources();
}

void SensorAttributionMonitor::processDidExit(const std::shared_ptr<ProcessOwner>& owner) {
    {
        const std::lock_guard guard(lock_);
        if (owner_ == owner && owner->generation == lifecycleGeneration_) {
            owner_.reset();
            owner->lineBuffer.clear();
        }
    }
    owner->exit.resolve(true);
    releaseResourcesOnce(*owner);
}

void SensorAttributionMonitor::retireFailedStart(const std::shared_ptr<ProcessOwner>& owner) {
    {
        const std::lock_guard guard(lock_);
        if (owner_ == owner) {
            owner_.reset();
            currentSnapshot_ = SensorAttributionSnapshot::empty();
        }
    }
    owner->process->stopReads();
    owner->exit.resolve(true);
    releaseResourcesOnce(*owner);
}

std::optional<Task<void>> SensorAttributionMonitor::stop() {
    std::shared_ptr<ProcessOwner> owner;
    {
        const std::lock_guard guard(lock_);
        ++lifecycleGeneration_;
        owner = std::move(owner_);
        owner_.reset();
        if (owner) {
            owner->lineBuffer.clear();
        }
        currentSnapshot_ = SensorAttributionSnapshot::empty();
    }
    if (!owner) {
        return std::nullopt;
    }
    owner->process->stopReads();
    if (owner->process->isRunning()) {
        owner->process->terminate();
    } else {
        owner->exit.resolve(true);
    }
    return [](std::shared_ptr<ProcessOwner> stopped) -> Task<void> {
        co_await stopped->exit.wait();
        releaseResourcesOnce(*stopped);
    }(owner);
}

}  // namespace tandrel
