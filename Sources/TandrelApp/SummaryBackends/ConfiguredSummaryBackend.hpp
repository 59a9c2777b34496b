#pragma once

#include <optional>
#include <string>
#include <utility>

#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel {

// The backends that are values holding only their id and read every setting from the
// configuration of each call (OpenAI, OpenRouter, LM Studio, Ollama, custom). Notes are the
// template's instructions and prompt sent as one exchange, chat the caller's two messages; each
// backend says how one exchange goes and how it asks for a title.
class ConfiguredSummaryBackend : public SummaryBackendAdapter {
public:
    std::string id() const final { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const final;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const final;

protected:
    enum class Purpose { notes, chat };

    explicit ConfiguredSummaryBackend(std::string backendID) : id_(std::move(backendID)) {}

    // The answer's token limit: notes are kept short, chat may run longer.
    static constexpr int maxTokens(Purpose purpose) { return purpose == Purpose::notes ? 2500 : 4096; }

    // One exchange of a system and a user message; `modelOverride` is always none for notes.
    virtual Task<std::string> exchange(Purpose purpose, std::string system, std::string user, AppConfig config,
                                       std::optional<std::string> modelOverride) const = 0;

private:
    std::string id_;
};

}  // namespace tandrel
