#include "TandrelApp/Configuration/SummaryModelPreset.hpp"

#include <algorithm>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

const std::vector<SummaryModelPreset>& SummaryModelPreset::chatGPTModels()
{
    static const std::vector<SummaryModelPreset> presets{
        {"gpt-5.5", "GPT-5.5 (default)"}, {"gpt-5.6-luna", "GPT-5.6 Luna"}, {"gpt-5.6-terra", "GPT-5.6 Terra"},
        {"gpt-5.6-sol", "GPT-5.6 Sol"},   {"gpt-5.4-mini", "GPT-5.4 Mini"}, {"gpt-5.4-nano", "GPT-5.4 Nano"},
        {"gpt-5.4", "GPT-5.4"},           {"gpt-5.2", "GPT-5.2"},           {"gpt-4o", "GPT-4o"},
    };
    return presets;
}

const std::vector<SummaryModelPreset>& SummaryModelPreset::openAIModels()
{
    static const std::vector<SummaryModelPreset> presets{
        {"gpt-5.6-luna", "GPT-5.6 Luna (default)"},
        {"gpt-5.6-terra", "GPT-5.6 Terra"},
        {"gpt-5.6-sol", "GPT-5.6 Sol"},
        {"gpt-5.5", "GPT-5.5"},
        {"gpt-5.4-mini", "GPT-5.4 Mini"},
        {"gpt-5.4-nano", "GPT-5.4 Nano"},
        {"gpt-5.4", "GPT-5.4"},
        {"gpt-5.4-pro", "GPT-5.4 Pro"},
        {"gpt-5-mini", "GPT-5 Mini"},
        {"gpt-5.2", "GPT-5.2"},
    };
    return presets;
}

const std::vector<SummaryModelPreset>& SummaryModelPreset::computerUsePlannerModels()
{
    static const std::vector<SummaryModelPreset> presets{
        {"gpt-5.5", "GPT-5.5 (default)"}, {"gpt-5.6-sol", "GPT-5.6 Sol"}, {"gpt-5.6-terra", "GPT-5.6 Terra"},
        {"gpt-5.6-luna", "GPT-5.6 Luna"}, {"gpt-5.4", "GPT-5.4"},         {"gpt-5.4-mini", "GPT-5.4 Mini"},
        {"gpt-5.2", "GPT-5.2"},
    };
    return presets;
}

std::vector<SummaryModelPreset> SummaryModelPreset::menuPresets(const std::vector<SummaryModelPreset>& presets,
                                                                const std::string& currentModel)
{
    std::vector<SummaryModelPreset> entries = presets;
    const std::string trimmed = trimmedWhitespace(currentModel);
    const bool listed = std::any_of(presets.begin(), presets.end(), [&](const SummaryModelPreset& p) { return p.id == trimmed; });
    if (!trimmed.empty() && !listed) {
        entries.push_back({trimmed, "Custom: " + trimmed});
    }
    return entries;
}

std::string SummaryModelPreset::storedModelForPick(const std::vector<SummaryModelPreset>& presets,
                                                   const std::string& pickedID)
{
    return !presets.empty() && pickedID == presets.front().id ? std::string() : pickedID;
}

SummaryModelPreset SummaryModelPreset::selectedMenuPreset(const std::vector<SummaryModelPreset>& presets,
                                                          const std::string& currentModel)
{
    const std::vector<SummaryModelPreset> entries = menuPresets(presets, currentModel);
    const auto chosen = std::find_if(entries.begin(), entries.end(),
                                     [&](const SummaryModelPreset& p) { return p.id == currentModel; });
    if (chosen != entries.end()) {
        return *chosen;
    }
    return entries.empty() ? SummaryModelPreset{} : entries.front();
}

}  // namespace tandrel
