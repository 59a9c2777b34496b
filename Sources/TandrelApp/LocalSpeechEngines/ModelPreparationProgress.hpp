#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Concurrency/MainExecutor.hpp"

namespace tandrel {

// One step of preparing a model, as every model preparation of the system reports it.
struct ModelPreparationProgress {
    enum class Phase { checking, downloading, verifying, compiling, loading, warming, ready };

    Phase phase = Phase::checking;
    std::optional<double> fraction;
    std::optional<std::int64_t> completedBytes;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::string> status;

    // The one-line text the user sees; an explicit non-empty status wins.
    std::string statusText(const std::optional<std::string>& modelName = std::nullopt) const;

    bool operator==(const ModelPreparationProgress&) const = default;
};

// Whole percent of a fraction, rounded down and not capped; absent without a fraction.
std::optional<std::int64_t> wholePercent(const std::optional<double>& fraction);

// Hands `progress`, when there is one, a preparation step with its status line.
void reportPreparationStep(const std::function<void(const ModelPreparationProgress&)>& progress,
                           ModelPreparationProgress::Phase phase, const std::string& status);

// Passes a value on only when it changes the phase or the whole percent, so byte-level
// callbacks do not flood the consumer. The handler runs on the reporting thread under the
// relay's lock, one value at a time; it must not report to the same relay.
class ModelPreparationProgressRelay {
public:
    using Handler = std::function<void(const ModelPreparationProgress&)>;
    explicit ModelPreparationProgressRelay(Handler handler) : handler_(std::move(handler)) {}
    void report(const ModelPreparationProgress& value);

private:
    Handler handler_;
    std::mutex lock_;
    std::optional<ModelPreparationProgress::Phase> lastPhase_;
    std::optional<std::int64_t> lastPercent_;
};

// Hands every value to a main-executor handler, in the order the reports took the lock, from
// any thread. The main executor runs its work first in, first out, so posting under the lock
// keeps the order.
class MainActorModelPreparationProgressDispatcher {
public:
    using Handler = std::function<void(const ModelPreparationProgress&)>;
    MainActorModelPreparationProgressDispatcher(MainExecutor& mainExecutor, Handler handler)
        : main_(mainExecutor), handler_(std::make_shared<Handler>(std::move(handler))) {}
    void report(const ModelPreparationProgress& value);
    // Blocks until every value reported before the call reached the handler. Never on the main
    // thread itself: that thread delivers.
    void waitForDelivery();

private:
    MainExecutor& main_;
    std::shared_ptr<Handler> handler_;
    std::mutex lock_;
};

// A user's cancellation rather than a failure: shown without error text, logged as cancelled.
bool isModelPreparationCancellation(const std::exception_ptr& error);
bool isModelPreparationCancellation(const std::exception& error);

struct ModelProvisioner {
    ModelProvisioner() = delete;
    // Decimal units: "412 MB", "1.2 GB", "1.5 MB"; always a full stop.
    static std::string formatBytes(std::int64_t bytes);
};

}  // namespace tandrel
