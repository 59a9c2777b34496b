#include "TandrelApp/SummaryBackends/SummaryBackendInstallation.hpp"

#include "TandrelApp/Summaries/SummaryBackendCatalog.hpp"
#include "TandrelApp/SummaryBackends/AppleIntelligenceSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/ChatGPTSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/CustomLLMSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/LMStudioSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/LocalLLMSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OllamaSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OpenAISummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/OpenRouterSummaryBackend.hpp"

namespace tandrel::SummaryBackendInstallation {

namespace {

template <class Backend>
SummaryBackendCatalog::Maker maker() {
    return [] { return std::make_shared<const Backend>(); };
}

}  // namespace

void install(Executor& mainExecutor, std::weak_ptr<ChatGPTAuthManager> chatGPT) {
    const ChatGPTSummaryBackend::AccessTokenSource tokens = ChatGPTSummaryBackend::managerTokenSource(mainExecutor, std::move(chatGPT));
    SummaryBackendCatalog::install({
        {"chatgpt", [tokens] { return std::make_shared<const ChatGPTSummaryBackend>(tokens); }},
        {"openai", maker<OpenAISummaryBackend>()},
        {"openrouter", maker<OpenRouterSummaryBackend>()},
        {"ollama", maker<OllamaSummaryBackend>()},
        {"lmstudio", maker<LMStudioSummaryBackend>()},
        {"custom_llm", maker<CustomLLMSummaryBackend>()},
        {"local_llm", maker<LocalLLMSummaryBackend>()},
        {"apple_intelligence", maker<AppleIntelligenceSummaryBackend>()},
    });
}

}  // namespace tandrel::SummaryBackendInstallation
