// The controller's custom-word dictionary operations.
#include "TandrelApp/Application/AppController.hpp"

namespace tandrel {

void AppController::addCustomWord(const CustomWord& word)
{
    updateConfig([&](AppConfig& config) { config.customWords.push_back(word); });
}

void AppController::updateCustomWord(const CustomWord& word)
{
    updateConfig([&](AppConfig& config) {
        for (CustomWord& entry : config.customWords) {
            if (entry.id == word.id) {
                entry = word;
                return;
            }
        }
    });
}

void AppController::removeCustomWord(const std::string& id)
{
    updateConfig([&](AppConfig& config) {
        std::erase_if(config.customWords, [&](const CustomWord& entry) { return entry.id == id; });
    });
}

Json AppController::serializedCustomWords() const
{
    Json words = Json::array();
    for (const CustomWord& entry : config_.customWords) {
        Json word{{"word", entry.word}, {"matchingThreshold", entry.matchingThreshold}};
        if (entry.replacement) {
            word["replacement"] = *entry.replacement;
        }
        words.push_back(std::move(word));
    }
    return words;
}

}  // namespace tandrel
