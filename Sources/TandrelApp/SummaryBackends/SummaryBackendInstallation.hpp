#pragma once

#include <memory>

#include "Concurrency/Executor.hpp"
#include "TandrelApp/CloudLLMAccess/ChatGPTAuthManager.hpp"

namespace tandrel {

// Puts the eight summary backends of this program into the backend catalogue; the ChatGPT
// account backend reaches `chatGPT` on the main executor for each token.
namespace SummaryBackendInstallation {
void install(Executor& mainExecutor, std::weak_ptr<ChatGPTAuthManager> chatGPT);
}

}  // namespace tandrel
