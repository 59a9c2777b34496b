#include "TandrelApp/LocalAPI/LocalAPIModelHandler.hpp"

#include <algorithm>

#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

LocalAPIModelHandler makeLocalAPIModelHandler(std::weak_ptr<LocalAPIServer> server, LocalAPIDownloadedModels downloaded,
                                              LocalLLMEngine& engine) {
    const auto leaseValid = [server](const LocalAPIDatabaseReadinessLease& lease) {
        const auto current = server.lock();
        return current && current->isDatabaseReadinessLeaseValid(lease);
    };
    LocalAPIModelHandler handler;
    handler.listModels = [leaseValid, downloaded](LocalAPIDatabaseReadinessLease lease) -> Task<std::vector<LocalAPIServedModel>> {
        std::vector<LocalAPIServedModel> models;
        if (!leaseValid(lease)) {
            co_return models;
        }
        for (const LocalLLMOption& option : downloaded()) {
            models.push_back({option.id, option.label, option.contextTokens});
        }
        co_return models;
    };
    handler.chat = [leaseValid, downloaded, &engine](std::string system, std::string user,
                                                     std::optional<std::string> model,
                                                     LocalAPIDatabaseReadinessLease lease) -> Task<std::string> {
        if (!leaseValid(lease)) {
            throw LocalAPIModelError(LocalAPIModelError::Case::unavailable, "database unavailable");
        }
        const std::vector<LocalLLMOption> options = downloaded();
        const auto find = [&](const std::string& id) {
            return std::find_if(options.begin(), options.end(), [&](const LocalLLMOption& option) { return option.id == id; });
        };
        const std::string wanted = model ? trimmedWhitespace(*model) : std::string();
        std::optional<LocalLLMOption> chosen;
        if (!wanted.empty()) {
            const auto found = find(wanted);
            if (found == options.end()) {
                throw LocalAPIModelError(LocalAPIModelError::Case::noModel, "model not downloaded: " + wanted);
            }
            chosen = *found;
        } else if (const auto preferred = find(LocalLLMOption::defaultOption().id); preferred != options.end()) {
            chosen = *preferred;
        } else if (!options.empty()) {
            chosen = options.front();
        }
        if (!chosen) {
            throw LocalAPIModelError(LocalAPIModelError::Case::noModel, LocalLLMError::noModelDownloaded().description());
        }
        LocalLLMEngine::Request request;
        request.modelURL = chosen->modelURL();
        request.contextTokens = chosen->contextTokens;
        request.system = std::move(system);
        request.user = std::move(user);
        request.authenticatedArtifact = chosen->authenticatedArtifact;
        if (chosen->authenticatedArtifact) {
            request.artifactCacheDirectory = chosen->cacheDirectory();
        }
        request.recordedSHA256 = chosen->recordedSHA256;
        std::optional<std::string> answer;
        std::string failure;
        try {
            answer = co_await engine.generate(std::move(request));
        } catch (const Error& error) {
            failure = error.description();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!answer) {
            throw LocalAPIModelError(LocalAPIModelError::Case::failed, failure);
        }
        co_return *answer;
    };
    return handler;
}

}  // namespace tandrel
