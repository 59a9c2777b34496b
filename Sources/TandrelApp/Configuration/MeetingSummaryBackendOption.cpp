#include "TandrelApp/Configuration/MeetingSummaryBackendOption.hpp"

namespace tandrel {

const std::vector<MeetingSummaryBackendOption>& MeetingSummaryBackendOption::all()
{
    static const std::vector<MeetingSummaryBackendOption> options{
        {"chatgpt", "ChatGPT"},   {"openai", "OpenAI"},          {"openrouter", "OpenRouter"},
        {"ollama", "Ollama"},     {"lmstudio", "LM Studio"},     {"local_llm", "Local (built-in)"},
        {"apple_intelligence", "Apple Intelligence (built-in)"}, {"custom_llm", "Custom LLM"},
    };
    return options;
}

StaticText MeetingSummaryBackendOption::diagnosticToken() const
{
    static constexpr StaticText tokens[] = {"chatgpt", "openai", "openrouter", "ollama", "lmstudio", "custom_llm", "local_llm",
                                            "apple_intelligence"};
    for (const StaticText& token : tokens) {
        if (backend == token.view()) {
            return token;
        }
    }
    return "unknown";
}

const MeetingSummaryBackendOption& MeetingSummaryBackendOption::resolve(const std::string& backend)
{
    for (const auto& option : all()) {
        if (option.backend == backend) {
            return option;
        }
    }
    return all().front();
}

void MeetingSummaryBackendOption::applyProviderSelection(AppConfig& config) const
{
    if (backend != config.meetingSummaryBackend) {
        config.meetingCleanupModel.clear();
    }
    config.meetingSummaryBackend = backend;
    if (backend == "local_llm") {
        config.onboardingSummaryChoice = "local";
    } else if (backend == "chatgpt") {
        config.onboardingSummaryChoice = "chatgpt";
    } else {
        config.onboardingSummaryChoice.reset();
    }
}

}  // namespace tandrel
