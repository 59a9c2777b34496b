#pragma once

#include <functional>
#include <memory>

#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryEnvironment.hpp"

namespace tandrel {

class TranscriptionCoordinator;

// Stop-job recovery's transcription through the application's transcription coordinator, with the
// engine and the language pinned when the meeting stopped. The coordinator is asked for at each
// file, since the application may replace it before it is used.
class CoordinatorRecoveryTranscriber final : public MeetingStopRecoveryTranscribing {
public:
    using CoordinatorSource = std::function<std::shared_ptr<TranscriptionCoordinator>()>;

    explicit CoordinatorRecoveryTranscriber(CoordinatorSource coordinator) : coordinator_(std::move(coordinator)) {}

    // Exactly the language codes the engines are told to expect ("en", "de", ...).
    bool acceptsLanguage(const std::string& language) const override;
    // Throws, leaving the job to a later pass, while the application has no coordinator.
    Task<std::string> transcribe(std::filesystem::path file, BackendOption backend, std::string language) override;

private:
    CoordinatorSource coordinator_;
};

}  // namespace tandrel
