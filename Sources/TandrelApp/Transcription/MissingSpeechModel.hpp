#pragma once

#include <string>

#include "TandrelApp/Transcription/BackendOption.hpp"

namespace tandrel {

// What the user reads when the chosen speech model is not on this machine: which engine is chosen,
// that its model is not installed, and how to install it (the files, the folder the app reads and
// the variable that names another folder). Reads no file.
enum class SpeechModelUse { meetings, dictation };
std::string missingSpeechModelMessage(const BackendOption& chosen, SpeechModelUse use,
                                      const SpeechModelLocations& locations = SpeechModelLocations::standard());
// The same for a stored backend and model pair ("stt_backend"/"stt_model" and the meeting pair).
std::string missingSpeechModelMessage(const std::string& backend, const std::string& model, SpeechModelUse use);

}  // namespace tandrel
