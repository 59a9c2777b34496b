#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"

#include <mutex>

#include "TandrelApp/CloudLLMAccess/SummaryError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::mutex& catalogMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, SummaryBackendCatalog::Maker>& installed() {
    static std::map<std::string, SummaryBackendCatalog::Maker> makers;
    return makers;
}

// The label its errors carry.
std::string labelOf(const std::string& id) {
    static const std::map<std::string, std::string> labels{
        {"chatgpt", "ChatGPT"},        {"openai", "OpenAI"},         {"openrouter", "OpenRouter"},
        {"ollama", "Ollama"},          {"lmstudio", "LM Studio"},    {"local_llm", "Local"},
        {"apple_intelligence", "Apple Intelligence"}, {"custom_llm", "Custom LLM"},
    };
    const auto found = labels.find(id);
    return found == labels.end() ? id : found->second;
}

// A backend this program was built without: every request fails, and says which backend.
class UnbuiltSummaryBackend final : public SummaryBackendAdapter {
public:
    explicit UnbuiltSummaryBackend(std::string backendID) : id_(std::move(backendID)) {}

    std::string id() const override { return id_; }

    Task<std::string> summarize(std::string, std::string, std::optional<std::string>, std::optional<std::string>, AppConfig,
                                MeetingTemplateSnapshot, std::optional<std::string>) const override {
        throw unavailable();
        co_return std::string();
    }

    Task<std::optional<std::string>> generateTitle(std::string, AppConfig) const override {
        Log::summary().publicError("title_generation_failed", {LogPublicField::constant("stage", "backend_unavailable")});
        co_return std::nullopt;
    }

    Task<std::string> sendChat(std::string, std::string, AppConfig, std::optional<std::string>) const override {
        throw unavailable();
        co_return std::string();
    }

private:
    SummaryError unavailable() const {
        const SummaryError error = SummaryError::server(labelOf(id_), std::nullopt, "backend_unavailable");
        error.log("backend_selection", std::nullopt);
        return error;
    }

    std::string id_;
};

}  // namespace

void SummaryBackendCatalog::install(std::map<std::string, Maker> makers) {
    std::lock_guard lock(catalogMutex());
    installed() = std::move(makers);
}

std::shared_ptr<const SummaryBackendAdapter> SummaryBackendCatalog::make(const std::string& id) {
    Maker maker;
    {
        std::lock_guard lock(catalogMutex());
        if (const auto found = installed().find(id); found != installed().end()) {
            maker = found->second;
        }
    }
    if (maker) {
        return maker();
    }
    return std::make_shared<UnbuiltSummaryBackend>(id);
}

}  // namespace tandrel
