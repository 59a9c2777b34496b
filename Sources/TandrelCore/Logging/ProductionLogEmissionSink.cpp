#include "TandrelCore/Logging/ProductionLogEmissionSink.hpp"

#include <atomic>
#include <cstdio>

#include "Platform/Journal/Journal.hpp"

namespace tandrel {

LogEmissionSink ProductionLogEmissionSink::forCategory(std::string category) {
    return [category = std::move(category)](const LogEmission& emission) { emit(emission, category); };
}

namespace {

std::atomic<bool> noticesOnStandardError{true};

}  // namespace

void ProductionLogEmissionSink::setNoticesOnStandardError(bool shown) noexcept {
    noticesOnStandardError.store(shown, std::memory_order_relaxed);
}

void ProductionLogEmissionSink::emit(const LogEmission& emission, const std::string& category) {
    if (platform::Journal::isRunning()) {
        const auto priority = emission.level == LogLevel::error ? platform::Journal::Priority::error
                                                                : platform::Journal::Priority::notice;
        platform::Journal::send(emission.publicLine, priority, Log::subsystem, category);
    }
    if (emission.level == LogLevel::notice && !noticesOnStandardError.load(std::memory_order_relaxed)) {
        return;
    }
    const std::string line = emission.stderrLine + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace tandrel
