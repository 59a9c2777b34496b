#pragma once

#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The edits the summary backend rows of the meeting settings make, each applied to the working
// copy of one write of the settings write path. Plain functions; any thread.
namespace SummaryBackendSettingsChanges {

// Server addresses are stored exactly as typed, scheme, host and all: whether an address is on
// this machine is decided where a request leaves (the summary's egress check), never here, so
// that an "Ollama" address on another host is treated as the remote destination it is.
void setOllamaURL(AppConfig& config, const std::string& typed);
void setLMStudioURL(AppConfig& config, const std::string& typed);
void setCustomLLMURL(AppConfig& config, const std::string& typed);

// Model ids are stored without surrounding white space.
void setOllamaModel(AppConfig& config, const std::string& typed);
void setLMStudioModel(AppConfig& config, const std::string& typed);
void setMeetingCleanupModel(AppConfig& config, const std::string& typed);

// "OpenAI-compatible" stores "openai", "Anthropic Messages" stores "anthropic"; false (and
// nothing changed) for any other label.
bool setCustomLLMFormat(AppConfig& config, const std::string& label);

// Clearing the hook script leaves its switch and time-out as they are.
void clearMeetingHookPath(AppConfig& config);

}  // namespace SummaryBackendSettingsChanges

}  // namespace tandrel
