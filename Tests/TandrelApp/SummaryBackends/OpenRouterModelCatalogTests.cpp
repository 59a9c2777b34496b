#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/SummaryBackends/OpenRouterModelCatalog.hpp"

namespace tandrel {
namespace {

using Pricing = OpenRouterModel::Pricing;

TEST(OpenRouterPricing, IsFreeOnlyWhenEveryGivenPriceIsZero) {
    struct Case {
        const char* what;
        Pricing pricing;
        bool free;
    };
    const Case cases[] = {
        {"integer and fractional zeros, no request price", {"0", "0.0", std::nullopt}, true},
        {"a zero request price", {"0", "0", "0.000"}, true},
        {"a prompt price of one millionth", {"0.000001", "0", std::nullopt}, false},
        {"a word for a price", {"free", "0", std::nullopt}, false},
        {"no completion price", {"0", std::nullopt, std::nullopt}, false},
        {"no prompt price", {std::nullopt, "0", std::nullopt}, false},
        {"a priced request", {"0", "0", "0.01"}, false},
        {"a decimal comma is no number", {"0,0", "0", std::nullopt}, false},
        {"an empty price", {"", "0", std::nullopt}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pricing.isFreeForTextGeneration(), c.free) << c.what;
    }
}

OpenRouterModel model(std::string id, std::string name, std::optional<long long> context, std::vector<std::string> modalities = {"text"},
                      Pricing pricing = {"0", "0", std::nullopt}) {
    return {std::move(id), std::move(name), context, std::move(pricing),
            OpenRouterModel::Architecture{std::optional<std::vector<std::string>>(std::move(modalities))}};
}

TEST(OpenRouterFreePresets, KeepFreeTextModelsWithALargeContextSortedByName) {
    OpenRouterModel noArchitecture = model("no/arch", "No Arch", 200000);
    noArchitecture.architecture.reset();
    const std::vector<OpenRouterModel> models = {
        model("z/b", "beta", 131072),
        model("a/b", "Beta", 131072),
        model("m/alpha", "alpha", 100000),
        model("x/gamma", "Gamma", 99999),
        model("x/image", "Image", 200000, {"text", "image"}),
        model("x/paid", "Paid", 200000, {"text"}, {"0.000001", "0", std::nullopt}),
        noArchitecture,
        model("x/unsized", "Unsized", std::nullopt),
    };
    const std::vector<SummaryModelPreset> expected = {
        {"m/alpha", "alpha (100k ctx)"},
        {"a/b", "Beta (131k ctx)"},  // equal names without regard to case: by id
        {"z/b", "beta (131k ctx)"},
    };
    EXPECT_EQ(OpenRouterModelCatalogFilter::freeTextSummaryPresets(models), expected);
    EXPECT_TRUE(OpenRouterModelCatalogFilter::freeTextSummaryPresets({}).empty());
}

TEST(OpenRouterCatalog, DecodesTheListAndFailsWholeOnAWrongType) {
    const auto catalog = OpenRouterModelCatalog::decode(R"({"data":[
        {"id":"a/free","name":"Free","context_length":131072,"pricing":{"prompt":"0","completion":"0"},
         "architecture":{"output_modalities":["text"]},"extra":true},
        {"id":"b/min","name":"Minimal","pricing":{}}]})");
    ASSERT_TRUE(catalog);
    ASSERT_EQ(catalog->data.size(), 2u);
    EXPECT_EQ(catalog->data[0].contextLength, 131072);
    EXPECT_EQ(catalog->data[0].pricing.prompt, "0");
    EXPECT_FALSE(catalog->data[1].architecture);
    EXPECT_EQ(OpenRouterModelCatalogFilter::freeTextSummaryPresets(catalog->data),
              (std::vector<SummaryModelPreset>{{"a/free", "Free (131k ctx)"}}));

    const char* broken[] = {
        R"({"data":[{"id":"a","name":"A","pricing":{"prompt":0,"completion":"0"}}]})",
        R"({"data":[{"id":"a","name":"A"}]})",
        R"({"data":[{"name":"A","pricing":{}}]})",
        R"({"data":[{"id":"a","name":"A","pricing":{},"context_length":"big"}]})",
        R"({"models":[]})",
        "not json",
    };
    for (const char* body : broken) {
        EXPECT_FALSE(OpenRouterModelCatalog::decode(body)) << body;
    }
}

TEST(SummaryModelPreset, MenuAddsACustomEntryForAnUnlistedModel) {
    const std::vector<SummaryModelPreset> listed = {{"a", "Model A"}};
    struct Case {
        std::vector<SummaryModelPreset> presets;
        std::string current;
        std::vector<SummaryModelPreset> menu;
    };
    const Case cases[] = {
        {{}, "   ", {}},
        {{}, "  x/y ", {{"x/y", "Custom: x/y"}}},
        {listed, "a", listed},
        {listed, "Model A", {{"a", "Model A"}, {"Model A", "Custom: Model A"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryModelPreset::menuPresets(c.presets, c.current), c.menu) << c.current;
    }
}

}  // namespace
}  // namespace tandrel
