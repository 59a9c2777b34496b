#include "TandrelApp/Configuration/SummaryBackendSettingsChanges.hpp"

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel::SummaryBackendSettingsChanges {

void setOllamaURL(AppConfig& config, const std::string& typed) { config.ollamaURL = typed; }
void setLMStudioURL(AppConfig& config, const std::string& typed) { config.lmStudioURL = typed; }
void setCustomLLMURL(AppConfig& config, const std::string& typed) { config.customLLMURL = typed; }

void setOllamaModel(AppConfig& config, const std::string& typed) { config.ollamaModel = trimmedWhitespace(typed); }
void setLMStudioModel(AppConfig& config, const std::string& typed) { config.lmStudioModel = trimmedWhitespace(typed); }
void setMeetingCleanupModel(AppConfig& config, const std::string& typed)
{
    config.meetingCleanupModel = trimmedWhitespace(typed);
}

bool setCustomLLMFormat(AppConfig& config, const std::string& label)
{
    if (label == "OpenAI-compatible") {
        config.customLLMFormat = "openai";
    } else if (label == "Anthropic Messages") {
        config.customLLMFormat = "anthropic";
    } else {
        return false;
    }
    return true;
}

void clearMeetingHookPath(AppConfig& config) { config.meetingHookPath.clear(); }

}  // namespace tandrel::SummaryBackendSettingsChanges
