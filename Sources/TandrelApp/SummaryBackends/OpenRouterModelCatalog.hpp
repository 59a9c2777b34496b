#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandrel {

// One entry of a model menu: the id sent to the provider and stored, and the text shown.
struct SummaryModelPreset {
    std::string id;
    std::string label;
    bool operator==(const SummaryModelPreset&) const = default;

    // The presets, followed by "Custom: <id>" for a non-blank current model that none of them has.
    static std::vector<SummaryModelPreset> menuPresets(std::vector<SummaryModelPreset> presets, const std::string& currentModel);
};

// One model of OpenRouter's model list, as far as the free-model menu reads it.
struct OpenRouterModel {
    struct Pricing {
        std::optional<std::string> prompt;
        std::optional<std::string> completion;
        std::optional<std::string> request;
        // Prompt and completion priced at zero, and the request too when it is priced.
        bool isFreeForTextGeneration() const;
    };
    struct Architecture {
        std::optional<std::vector<std::string>> outputModalities;
    };

    std::string id;
    std::string name;
    std::optional<long long> contextLength;
    Pricing pricing;
    std::optional<Architecture> architecture;
};

struct OpenRouterModelCatalog {
    std::vector<OpenRouterModel> data;

    // The list as OpenRouter sends it; none when a required member is missing or any member has
    // the wrong type (a price sent as a number fails the whole list).
    static std::optional<OpenRouterModelCatalog> decode(const std::string& body);
};

namespace OpenRouterModelCatalogFilter {
// The free text-only models with a context of at least 100000 tokens, by name (case-insensitive,
// then by id), labelled "<name> (<k>k ctx)".
std::vector<SummaryModelPreset> freeTextSummaryPresets(const std::vector<OpenRouterModel>& models);
}  // namespace OpenRouterModelCatalogFilter

}  // namespace tandrel
