#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

#include <cmath>
#include <condition_variable>
#include <cstdio>

#include "Concurrency/CancellationError.hpp"

namespace tandrel {
namespace {

// One decimal and the unit.
std::string formatted(double value, const char* unit) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = std::string(buffer) + " " + unit;
    // snprintf follows LC_NUMERIC; the text always uses a full stop.
    for (char& character : text) {
        if (character == ',') {
            character = '.';
        }
    }
    return text;
}

}  // namespace

std::optional<std::int64_t> wholePercent(const std::optional<double>& fraction) {
    if (!fraction) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::floor(*fraction * 100.0));
}

std::string ModelPreparationProgress::statusText(const std::optional<std::string>& modelName) const {
    if (status && !status->empty()) {
        return *status;
    }
    const std::string suffix = modelName ? " " + *modelName : std::string();
    switch (phase) {
        case Phase::checking:
            return "Checking" + suffix + "...";
        case Phase::downloading:
            if (completedBytes && totalBytes) {
                return ModelProvisioner::formatBytes(*completedBytes) + " of " + ModelProvisioner::formatBytes(*totalBytes);
            }
            if (fraction) {
                const std::int64_t percent =
                    *fraction <= 0 ? 0 : static_cast<std::int64_t>(std::floor(std::min(*fraction, 1.0) * 100.0));
                return "Downloading" + suffix + " \u00B7 " + std::to_string(percent) + "%";
            }
            return "Downloading" + suffix + "...";
        case Phase::verifying:
            return "Verifying" + suffix + "...";
        case Phase::compiling:
            return "Compiling" + suffix + "...";
        case Phase::loading:
            return "Loading" + suffix + "...";
        case Phase::warming:
            return "Warming up" + suffix + "...";
        case Phase::ready:
            return modelName ? *modelName + " ready" : "Ready";
    }
    return "Ready";
}

void ModelPreparationProgressRelay::report(const ModelPreparationProgress& value) {
    const auto percent = wholePercent(value.fraction);
    std::lock_guard guard(lock_);
    const bool forward = !lastPhase_ || *lastPhase_ != value.phase || percent != lastPercent_;
    if (!forward) {
        return;
    }
    lastPhase_ = value.phase;
    lastPercent_ = percent;
    handler_(value);
}

void MainActorModelPreparationProgressDispatcher::report(const ModelPreparationProgress& value) {
    std::lock_guard guard(lock_);
    main_.post([handler = handler_, value] { (*handler)(value); });
}

void MainActorModelPreparationProgressDispatcher::waitForDelivery() {
    struct Done {
        std::mutex mutex;
        std::condition_variable signalled;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    {
        std::lock_guard guard(lock_);
        main_.post([done] {
            std::lock_guard inner(done->mutex);
            done->done = true;
            done->signalled.notify_all();
        });
    }
    std::unique_lock wait(done->mutex);
    done->signalled.wait(wait, [&] { return done->done; });
}

bool isModelPreparationCancellation(const std::exception& error) {
    return dynamic_cast<const CancellationError*>(&error) != nullptr;
}

bool isModelPreparationCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return isModelPreparationCancellation(failure);
    } catch (...) {
        return false;
    }
}

std::string ModelProvisioner::formatBytes(std::int64_t bytes) {
    const double megabytes = static_cast<double>(bytes) / 1'000'000.0;
    if (megabytes >= 1000) {
        return formatted(megabytes / 1000.0, "GB");
    }
    if (megabytes >= 100) {
        return std::to_string(static_cast<std::int64_t>(std::round(megabytes))) + " MB";
    }
    return formatted(megabytes, "MB");
}

void reportPreparationStep(const std::function<void(const ModelPreparationProgress&)>& progress,
                           ModelPreparationProgress::Phase phase, const std::string& status) {
    if (progress) {
        ModelPreparationProgress value;
        value.phase = phase;
        value.status = status;
        progress(value);
    }
}

}  // namespace tandrel
