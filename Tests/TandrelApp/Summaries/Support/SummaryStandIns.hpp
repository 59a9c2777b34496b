#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/Summaries/SummaryBackendAdapter.hpp"

namespace tandrel::testing {

// A chat-completions backend as the cloud and local-server backends are: it posts the notes
// instructions and prompt (or the chat messages) to its authorised endpoint through the
// processing transport, maps a failed status to SummaryError and reads the answer's text.
class StandInChatBackend final : public SummaryBackendAdapter {
public:
    StandInChatBackend(std::string id, std::string label) : id_(std::move(id)), label_(std::move(label)) {}

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string transcript, std::string meetingTitle, std::optional<std::string> existingNotes,
                                std::optional<std::string> manualNotes, AppConfig config, MeetingTemplateSnapshot templateSnapshot,
                                std::optional<std::string> visualContext) const override;
    Task<std::optional<std::string>> generateTitle(std::string transcript, AppConfig config) const override;
    Task<std::string> sendChat(std::string system, std::string user, AppConfig config,
                               std::optional<std::string> modelOverride) const override;

private:
    Task<std::string> exchange(std::string system, std::string user, AppConfig config, bool notes) const;

    std::string id_;
    std::string label_;
};

// The built-in model as a stand-in: answers without any network, or fails as told.
class StandInLocalBackend final : public SummaryBackendAdapter {
public:
    explicit StandInLocalBackend(std::string notes, std::string id = "local_llm") : notes_(std::move(notes)), id_(std::move(id)) {}

    std::string id() const override { return id_; }
    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string>) const override;
    Task<std::optional<std::string>> generateTitle(std::string, AppConfig) const override;
    Task<std::string> sendChat(std::string, std::string user, AppConfig, std::optional<std::string>) const override;

    std::exception_ptr failure;
    std::optional<std::string> title;
    mutable std::atomic<int> calls{0};

private:
    std::string notes_;
    std::string id_;
};

// Runs `task` on the manual main executor until it ends: its result, or its error rethrown.
template <class T>
T runOnMain(ManualExecutor& main, Task<T> task);

}  // namespace tandrel::testing

#include "Support/SummaryStandInsRun.hpp"
