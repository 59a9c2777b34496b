#pragma once

#include <string>
#include <vector>

namespace tandrel {

// A model choice of a settings menu. The first preset of each list is its backend's default,
// which the menus store as the empty string.
struct SummaryModelPreset {
    std::string id;
    std::string label;

    bool operator==(const SummaryModelPreset&) const = default;

    static const std::vector<SummaryModelPreset>& chatGPTModels();
    static const std::vector<SummaryModelPreset>& openAIModels();
    static const std::vector<SummaryModelPreset>& computerUsePlannerModels();

    // The presets, and, when the stored model trimmed is not empty and no preset's id, one more
    // entry: that trimmed model labelled "Custom: " and the model.
    static std::vector<SummaryModelPreset> menuPresets(const std::vector<SummaryModelPreset>& presets,
                                                       const std::string& currentModel);
    // What a model menu stores for the picked entry: its id, or the empty string for the first
    // preset (the default model).
    static std::string storedModelForPick(const std::vector<SummaryModelPreset>& presets, const std::string& pickedID);
    // The entry a model menu shows as chosen: the one whose id equals the stored model, else the first.
    static SummaryModelPreset selectedMenuPreset(const std::vector<SummaryModelPreset>& presets,
                                                 const std::string& currentModel);
};

}  // namespace tandrel
