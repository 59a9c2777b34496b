#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Concurrency/Latch.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/MeetingDetection/SensorAttributionSnapshot.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// The child process whose output stream carries the attribution lines; the monitor reaches the
// child only through this seam (tests give a fake).
class SensorAttributionProcess {
public:
    virtual ~SensorAttributionProcess() = default;
    virtual bool isRunning() const = 0;
    // Each non-empty chunk of the child's standard output, on a thread of the process.
    virtual void installReadHandler(std::function<void(const std::string&)> handler) = 0;
    // Once the child has ended, on a thread of the process.
    virtual void installTerminationHandler(std::function<void()> handler) = 0;
    virtual void run() = 0;  // throws when the child cannot be started
    virtual void terminate() = 0;
    virtual void stopReads() = 0;
    virtual void closeResources() = 0;
};

// Which applications use the microphone and the camera, from a child process that prints one
// line "Active activity attributions changed to [...]" whenever that list changes (items
// "mic:<bundle id>" and "cam:<bundle id>" in double quotes). On Linux the child is our own
// helper program, which reads the sound server's record streams and the holders of the video
// nodes. Keeps the latest snapshot and tells its owner when it changed; a snapshot older than the
// caller's maximum age reads as empty. Only an explicit start() launches a child: one that exits
// on its own is not restarted. Thread-safe.
class SensorAttributionMonitor {
public:
    using ProcessFactory = std::function<std::unique_ptr<SensorAttributionProcess>()>;

    // The default factory runs `helperProgram`.
    static ProcessFactory helperProcessFactory(std::filesystem::path helperProgram);

    explicit SensorAttributionMonitor(ProcessFactory processFactory, std::function<DetectionDate()> now,
                                      Log log = Log::meetingDetection());
    ~SensorAttributionMonitor();

    // Set before start(); called on the reading thread, outside the lock.
    std::function<void()> onAttributionsChanged;

    void start();
    // The task ends when the stopped child has exited and its resources are released; none when
    // nothing ran.
    std::optional<Task<void>> stop();
    SensorAttributionSnapshot snapshot(double maxAge, DetectionDate now) const;
    bool hasProcessOwner() const;

    static std::optional<SensorAttributionSnapshot> parseSnapshot(const std::string& line, DetectionDate now);

private:
    struct ProcessOwner;

    void consume(const std::string& chunk, std::uint64_t ownerID, std::uint64_t generation);
    void processDidExit(const std::shared_ptr<ProcessOwner>& owner);
    void retireFailedStart(const std::shared_ptr<ProcessOwner>& owner);
    void logSnapshot(const SensorAttributionSnapshot& snapshot) const;
    static void releaseResourcesOnce(ProcessOwner& owner);

    ProcessFactory processFactory_;
    std::function<DetectionDate()> now_;
    Log log_;
    mutable std::mutex lock_;
    std::uint64_t lifecycleGeneration_ = 0;
    std::uint64_t nextOwnerID_ = 1;
    std::shared_ptr<ProcessOwner> owner_;
    SensorAttributionSnapshot currentSnapshot_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tandrel
