#include "TandrelApp/Transcription/SonvikProgressMapper.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace {

using Phase = ModelPreparationProgress::Phase;

// Guards whether a ticket has seen network work yet; the toolkit reports from its own threads.
struct SonvikTicketProgressBridge {
    std::shared_ptr<ModelDownloadTicket> ticket;
    std::mutex lock;
    bool hasNetworkWork = false;
};

}  // namespace

std::optional<ModelPreparationProgress> SonvikProgressMapper::map(const SonvikToolkitProgress& progress,
                                                                  const std::optional<std::string>& modelName)
{
    ModelPreparationProgress value;
    switch (progress.phase) {
    case SonvikToolkitProgress::Phase::listing:
        value.phase = Phase::checking;
        value.status = modelName ? "Checking " + *modelName + "..." : "Checking model files...";
        return value;
    case SonvikToolkitProgress::Phase::compiling:
        value.phase = Phase::compiling;
        value.status = modelName ? "Compiling " + *modelName + "..." : "Compiling model...";
        return value;
    case SonvikToolkitProgress::Phase::downloading:
        break;
    }
    // The toolkit's first report of a finished listing, not a download step.
    if (progress.fractionCompleted == 0.5 && progress.completedFiles == 0 && progress.totalFiles == 0) {
        return std::nullopt;
    }
    const double fraction = std::clamp(progress.fractionCompleted * 2, 0.0, 1.0);
    value.phase = Phase::downloading;
    value.fraction = fraction;
    if (modelName) {
        value.status = "Downloading " + *modelName + " \u00B7 " +
                       std::to_string(static_cast<std::int64_t>(std::floor(fraction * 100))) + "%";
    }
    return value;
}

SonvikToolkitProgressHandler SonvikProgressMapper::ticketHandler(std::shared_ptr<ModelDownloadTicket> ticket)
{
    if (!ticket) {
        return {};
    }
    auto bridge = std::make_shared<SonvikTicketProgressBridge>();
    bridge->ticket = std::move(ticket);
    return [bridge](const SonvikToolkitProgress& progress) {
        const auto mapped = map(progress, std::nullopt);
        if (!mapped) {
            return;
        }
        {
            std::lock_guard guard(bridge->lock);
            if (progress.phase == SonvikToolkitProgress::Phase::compiling && !bridge->hasNetworkWork) {
                return;
            }
            bridge->hasNetworkWork = true;
        }
        bridge->ticket->report(*mapped);
    };
}

}  // namespace tandrel
