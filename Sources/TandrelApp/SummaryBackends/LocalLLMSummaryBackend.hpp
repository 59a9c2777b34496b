#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"
#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"
#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel {

// The summary backend "local_llm": the built-in on-device model. The runtime plans the model
// files (the environment override, the configured model, then every downloaded one from the
// smallest), checks memory and falls back between them; nothing leaves the machine. Its errors
// are the runtime's (LocalLLMRuntimeError, CancellationError), never a SummaryError.
class LocalLLMSummaryBackend final : public SummaryBackendAdapter {
public:
    // What each call reads of the machine; every member is read anew per call.
    struct Machine {
        std::function<std::vector<LocalLLMOption>()> availableOptions = [] { return LocalLLMOption::allAvailable(); };
        std::function<std::map<std::string, std::string>()> environment = [] { return LocalLLMEnvironment::processEnvironment(); };
        std::function<std::uint64_t()> physicalMemoryBytes;   // the system's when empty
        std::function<Task<std::string>(LocalLLMEngine::Request)> generate;  // the shared engine when empty
    };

    LocalLLMSummaryBackend();
    LocalLLMSummaryBackend(std::string backendID, Machine machine);

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const override;
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;

private:
    Task<std::string> run(std::string system, std::string user, AppConfig config) const;

    std::string id_;
    Machine machine_;
};

}  // namespace tandrel
