#include "TandrelApp/SummaryBackends/OpenRouterModelCatalog.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "TandrelApp/Configuration/JSONCoding.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// A decimal in the POSIX form (full stop, no grouping) equal to zero; false when it is no number.
bool isZeroPrice(const std::optional<std::string>& price) {
    if (!price || price->empty()) {
        return false;
    }
    double value = 0;
    const char* first = price->data();
    const char* last = first + price->size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    return error == std::errc() && end == last && value == 0;
}

// A member that may be absent but when present has the given type; false for the wrong type.
template <class T>
bool optionalMember(const Json& object, const char* key, std::optional<T>& out) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return true;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string()) {
            return false;
        }
    } else if constexpr (std::is_same_v<T, long long>) {
        if (!found->is_number_integer()) {
            return false;
        }
    }
    out = found->get<T>();
    return true;
}

std::optional<OpenRouterModel> decodeModel(const Json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    OpenRouterModel model;
    const auto id = entry.find("id");
    const auto name = entry.find("name");
    const auto pricing = entry.find("pricing");
    if (id == entry.end() || !id->is_string() || name == entry.end() || !name->is_string() || pricing == entry.end() ||
        !pricing->is_object()) {
        return std::nullopt;
    }
    model.id = id->get<std::string>();
    model.name = name->get<std::string>();
    if (!optionalMember(entry, "context_length", model.contextLength) || !optionalMember(*pricing, "prompt", model.pricing.prompt) ||
        !optionalMember(*pricing, "completion", model.pricing.completion) ||
        !optionalMember(*pricing, "request", model.pricing.request)) {
        return std::nullopt;
    }
    if (const auto architecture = entry.find("architecture"); architecture != entry.end() && !architecture->is_null()) {
        if (!architecture->is_object()) {
            return std::nullopt;
        }
        OpenRouterModel::Architecture decoded;
        if (const auto modalities = architecture->find("output_modalities");
            modalities != architecture->end() && !modalities->is_null()) {
            if (!modalities->is_array() ||
                !std::all_of(modalities->begin(), modalities->end(), [](const Json& value) { return value.is_string(); })) {
                return std::nullopt;
            }
            decoded.outputModalities = modalities->get<std::vector<std::string>>();
        }
        model.architecture = std::move(decoded);
    }
    return model;
}

std::string presetLabel(const OpenRouterModel& model) {
    if (!model.contextLength || *model.contextLength < 1) {
        return model.name;
    }
    if (*model.contextLength < 1000) {
        return model.name + " (" + std::to_string(*model.contextLength) + " ctx)";
    }
    return model.name + " (" + std::to_string(*model.contextLength / 1000) + "k ctx)";
}

}  // namespace

std::vector<SummaryModelPreset> SummaryModelPreset::menuPresets(std::vector<SummaryModelPreset> presets, const std::string& currentModel) {
    const std::string current = trimmedWhitespace(currentModel);
    if (current.empty() ||
        std::any_of(presets.begin(), presets.end(), [&](const SummaryModelPreset& preset) { return preset.id == current; })) {
        return presets;
    }
    presets.push_back({current, "Custom: " + current});
    return presets;
}

bool OpenRouterModel::Pricing::isFreeForTextGeneration() const {
    return isZeroPrice(prompt) && isZeroPrice(completion) && (!request || isZeroPrice(request));
}

std::optional<OpenRouterModelCatalog> OpenRouterModelCatalog::decode(const std::string& body) {
    const Json object = Json::parse(body, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    const auto data = object.find("data");
    if (data == object.end() || !data->is_array()) {
        return std::nullopt;
    }
    OpenRouterModelCatalog catalog;
    for (const Json& entry : *data) {
        std::optional<OpenRouterModel> model = decodeModel(entry);
        if (!model) {
            return std::nullopt;
        }
        catalog.data.push_back(std::move(*model));
    }
    return catalog;
}

std::vector<SummaryModelPreset> OpenRouterModelCatalogFilter::freeTextSummaryPresets(const std::vector<OpenRouterModel>& models) {
    std::vector<const OpenRouterModel*> kept;
    for (const OpenRouterModel& model : models) {
        const bool textOnly = model.architecture && model.architecture->outputModalities &&
                              *model.architecture->outputModalities == std::vector<std::string>{"text"};
        if (textOnly && model.pricing.isFreeForTextGeneration() && model.contextLength && *model.contextLength > 99999) {
            kept.push_back(&model);
        }
    }
    // Names compare as the user's locale sorts them, after folding letter case: a locale that
    // orders capitals first (the POSIX one does) still sorts "alpha" before "Beta".
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) {
        collator.reset();
    }
    const auto compareNames = [&](const std::string& left, const std::string& right) {
        icu::UnicodeString foldedLeft = icuString(left);
        icu::UnicodeString foldedRight = icuString(right);
        foldedLeft.foldCase();
        foldedRight.foldCase();
        if (collator) {
            UErrorCode compareStatus = U_ZERO_ERROR;
            const UCollationResult result = collator->compare(foldedLeft, foldedRight, compareStatus);
            if (U_SUCCESS(compareStatus)) {
                return static_cast<int>(result);
            }
        }
        return foldedLeft.compare(foldedRight) < 0 ? -1 : (foldedRight.compare(foldedLeft) < 0 ? 1 : 0);
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const OpenRouterModel* left, const OpenRouterModel* right) {
        const int names = compareNames(left->name, right->name);
        return names != 0 ? names < 0 : left->id < right->id;
    });
    std::vector<SummaryModelPreset> presets;
    for (const OpenRouterModel* model : kept) {
        presets.push_back({model->id, presetLabel(*model)});
    }
    return presets;
}

}  // namespace tandrel
