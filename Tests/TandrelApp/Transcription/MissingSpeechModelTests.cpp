// The message a start or a dictation gives when the chosen engine has no model: the engine, the
// files and folder to install, the variable naming another folder, or the setting to change for
// an engine this build cannot run.
#include <gtest/gtest.h>

#include "TandrelApp/Transcription/MissingSpeechModel.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

BackendOption entry(const std::string& backend, const std::string& label)
{
    for (const BackendOption& option : BackendOption::all()) {
        if (option.backend == backend && option.label == label) {
            return option;
        }
    }
    ADD_FAILURE() << "no catalogue entry " << label;
    return {};
}

TEST(MissingSpeechModelTest, NamesTheEngineWhatToInstallAndWhere)
{
    testing::TemporaryDirectory directory;
    const SpeechModelLocations locations{directory / "home", directory / "cache"};
    struct Case {
        BackendOption chosen;
        SpeechModelUse use;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {entry("whisper", "Whisper Tiny English"), SpeechModelUse::dictation,
         {"Whisper Tiny English is chosen for dictation, and its model is not installed.",
          "Set TANDREL_WHISPER_MODEL_DIR to a folder that holds ggml-tiny.en.bin",
          (directory / "cache" / "whisperrun" / "openai_whisper-tiny.en").string(), "\"Speech models\""}},
        {BackendOption::recommendedOption(), SpeechModelUse::meetings,
         {"Parakeet v3 is chosen for meetings", (directory / "cache" / "sonvik").string(), "TANDREL_PARAKEET_MODEL_DIR"}},
        {entry("qwen", "Qwen3 ASR"), SpeechModelUse::meetings,
         {"Qwen3 ASR is chosen for meetings", "This build cannot run Qwen3 ASR",
          "\"meeting_transcription_backend\" and \"meeting_transcription_model\""}},
        {entry("nemotron", "Nemotron Streaming (Experimental)"), SpeechModelUse::dictation,
         {"\"stt_backend\" and \"stt_model\""}},
    };
    for (const Case& c : cases) {
        const std::string message = missingSpeechModelMessage(c.chosen, c.use, locations);
        for (const std::string& part : c.says) {
            EXPECT_NE(message.find(part), std::string::npos) << message << "\nlacks: " << part;
        }
    }
    // A stored pair outside the catalogue is named by its model.
    EXPECT_TRUE(missingSpeechModelMessage("whisper", "gone", SpeechModelUse::meetings).starts_with("gone is chosen for meetings"));
}

}  // namespace
}  // namespace tandrel
