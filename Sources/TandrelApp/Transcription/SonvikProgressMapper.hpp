#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

namespace tandrel {

// A progress update of the speech toolkit's model download: the fraction (0...1, of which the
// download itself covers the first half) and the step it is in.
struct SonvikToolkitProgress {
    enum class Phase { downloading, compiling, listing };
    double fractionCompleted = 0;
    Phase phase = Phase::downloading;
    // Downloading only.
    std::int64_t completedFiles = 0;
    std::int64_t totalFiles = 0;
};

using SonvikToolkitProgressHandler = std::function<void(const SonvikToolkitProgress&)>;

// Turns the toolkit's progress into the application's, for Parakeet, Qwen3 ASR and the
// toolkit's helper models. Stateless; any thread.
struct SonvikProgressMapper {
    SonvikProgressMapper() = delete;

    // Absent: the update is not worth reporting. Byte counts are never given.
    static std::optional<ModelPreparationProgress> map(const SonvikToolkitProgress& progress,
                                                       const std::optional<std::string>& modelName);
    // Feeds a download-center ticket; compile updates of a model that needed no network work
    // are dropped, so a model already on disk never shows a download row. None without a ticket.
    static SonvikToolkitProgressHandler ticketHandler(std::shared_ptr<ModelDownloadTicket> ticket);
};

}  // namespace tandrel
