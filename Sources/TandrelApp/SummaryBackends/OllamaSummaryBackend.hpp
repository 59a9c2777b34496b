#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel {

// The summary backend "ollama": a local Ollama server through its own chat endpoint ("api/chat"), by default on this machine, port 11434.
// A value holding only its id; every setting is read from the configuration of each call.
class OllamaSummaryBackend final : public SummaryBackendAdapter {
public:
    explicit OllamaSummaryBackend(std::string backendID = "ollama") : id_(std::move(backendID)) {}

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const override;
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;

private:
    std::string id_;
};

}  // namespace tandrel
