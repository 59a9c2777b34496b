// A downloaded model's ready manifest ("bundle.ready.json"). A manifest that reads writes back to
// one that reads the same, and only safe relative paths ever become download addresses.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelBundleArtifact.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const nlohmann::json value = nlohmann::json::parse(fuzz::textOf(data, size), nullptr, false);
    const std::optional<AuthenticatedModelBundleArtifact> bundle = AuthenticatedModelBundleArtifact::fromJSON(value);
    if (!bundle) {
        return 0;
    }
    const std::optional<AuthenticatedModelBundleArtifact> again = AuthenticatedModelBundleArtifact::fromJSON(bundle->toJSON());
    fuzz::require(again && *again == *bundle, "a written manifest reads back the same");
    bundle->hasImmutableSource();
    for (const AuthenticatedModelBundleFile& file : bundle->files) {
        if (bundle->downloadURL(file)) {
            fuzz::require(isSafeBundleRelativePath(file.relativePath), "only a safe path is ever downloaded");
        }
    }
    return 0;
}
