#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelCore/LibraryRecords/DictationRecord.hpp"
#include "TandrelCore/LibraryRecords/MeetingRecord.hpp"

namespace tandrel {

class DictationStore;

// A search's permission to touch the store: the gate's generation when it was scheduled.
struct AppDatabaseSearchLease {
    std::uint64_t generation;
};

// Lets the owner close the search side of the library and know, once the close returns, that no
// query touches the store and no older result will be delivered. Used from the main thread and
// from the search queue.
class AppDatabaseSearchLifecycleGate {
public:
    // The current lease when the gate is open.
    std::optional<AppDatabaseSearchLease> lease() const;
    bool isCurrent(const AppDatabaseSearchLease& lease) const;
    // Runs `operation` unless the lease is stale (then none); rethrows the operation's error.
    template <class T>
    std::optional<T> withLease(const AppDatabaseSearchLease& lease, const std::function<T()>& operation);
    void open();
    // Closes and waits until no operation runs under a lease.
    void closeAndWait();
    bool isClosedAndIdle() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    bool available_ = false;
    int activeOperations_ = 0;
};

struct AppDatabaseMeetingSearchResult {
    std::vector<MeetingRecord> meetings;
    std::map<std::int64_t, std::vector<std::string>> participantLabelsByID;
};

struct AppDatabaseSearchHooks {
    Clock::Duration debounce = std::chrono::milliseconds(250);
    std::function<Task<void>()> beforeFirstWorkerJob;
    std::function<Task<void>()> betweenWorkerJobs;
};

// The title-bar search: waits for typing to pause, then runs the dictation query and the meeting
// query one after the other on the queue "Tandrel.DatabaseSearch", each under a lease of the
// lifecycle gate, and hands the results back on the main thread. Main thread only.
class AppDatabaseSearchCoordinator {
public:
    using SearchDictations = std::function<std::vector<DictationRecord>(const std::string&)>;
    using SearchMeetings = std::function<AppDatabaseMeetingSearchResult(const std::string&)>;
    using OnSuccess = std::function<void(std::vector<DictationRecord>, std::vector<MeetingRecord>,
                                         std::map<std::int64_t, std::vector<std::string>>)>;
    using OnFailure = std::function<void(std::exception_ptr)>;

    static constexpr std::int64_t resultLimit = 50;

    AppDatabaseSearchCoordinator(Executor& mainExecutor, Clock& clock, SearchDictations searchDictations,
                                 SearchMeetings searchMeetings, AppDatabaseSearchHooks hooks = {});
    // The two queries bound to the library store, 50 rows each.
    AppDatabaseSearchCoordinator(Executor& mainExecutor, Clock& clock, DictationStore& store, AppDatabaseSearchHooks hooks = {});
    ~AppDatabaseSearchCoordinator();

    // Replaces any running search; dropped silently while the gate is closed. At most one of the
    // two actions is called, at most once.
    void schedule(const std::string& query, OnSuccess onSuccess, OnFailure onFailure);
    void cancel();
    void markDatabaseAvailable();
    // Cancels the search and closes the gate; returns only once no store operation runs.
    void closeDatabaseBoundary();
    bool isClosedAndDrained() const;

private:
    template <class T>
    struct WorkerResult {
        std::optional<T> value;
        std::exception_ptr error;
        bool stale = false;
    };
    template <class T>
    Task<WorkerResult<T>> submit(AppDatabaseSearchLease lease, std::function<T()> operation);
    Task<void> run(std::string query, AppDatabaseSearchLease lease, OnSuccess onSuccess, OnFailure onFailure);

    Executor& mainExecutor_;
    Clock& clock_;
    SearchDictations searchDictations_;
    SearchMeetings searchMeetings_;
    AppDatabaseSearchHooks hooks_;
    AppDatabaseSearchLifecycleGate lifecycle_;
    std::optional<Task<void>> task_;
    // Expires with the coordinator: a search that resumes later leaves it alone.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>();
    SerialQueue queue_{"Tandrel.DatabaseSearch"};
};

template <class T>
std::optional<T> AppDatabaseSearchLifecycleGate::withLease(const AppDatabaseSearchLease& lease, const std::function<T()>& operation)
{
    {
        std::lock_guard lock(mutex_);
        if (!available_ || lease.generation != generation_) {
            return std::nullopt;
        }
        ++activeOperations_;
    }
    const auto leave = [this] {
        std::lock_guard lock(mutex_);
        if (--activeOperations_ == 0) {
            idle_.notify_all();
        }
    };
    try {
        std::optional<T> value(operation());
        leave();
        return value;
    } catch (...) {
        leave();
        throw;
    }
}

}  // namespace tandrel
