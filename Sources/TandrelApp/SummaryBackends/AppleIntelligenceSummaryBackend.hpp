#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"
#include "TandrelApp/SummaryBackends/SystemLanguageModel.hpp"

namespace tandrel {

// The summary backend "apple_intelligence": the operating system's on-device model, so nothing
// leaves the machine. Linux has none, so here every request reports it unavailable, and what
// falls back from it (titles to the built-in model) does so. Notes and chat fail with
// SummaryError values of "Apple Intelligence"; titles fail with
// AppleIntelligenceTitleGenerationError, each title failure logged once.
class AppleIntelligenceSummaryBackend final : public SummaryBackendAdapter {
public:
    struct System {
        std::shared_ptr<const SystemLanguageModel> standardModel;
        std::shared_ptr<const SystemLanguageModel> contentTransformationModel;
        std::shared_ptr<const LanguageRecognizer> recognizer;  // none on Linux
        static System platform();
    };

    explicit AppleIntelligenceSummaryBackend(std::string backendID = "apple_intelligence", System system = System::platform())
        : id_(std::move(backendID)), system_(std::move(system)) {}

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const override;
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;

private:
    Task<std::string> generate(std::string system, std::string user, std::string languageSample, bool isContentTransformation,
                               bool generatesTitle) const;

    std::string id_;
    System system_;
};

}  // namespace tandrel
