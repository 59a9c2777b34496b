#pragma once

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

namespace tandrel {

// The pinned model files of the dictation post-processors (Catalogues/post-processors.json),
// built once on first use. A record whose revision or digest is not filled in fails the store's
// shape test, so its model never becomes ready.
struct FixedModelArtifacts {
    FixedModelArtifacts() = delete;

    static const AuthenticatedModelArtifact& postProcessorV3();
    static const AuthenticatedModelArtifact& postProcessorV2();
    static const AuthenticatedModelArtifact& qwen35PostProcessor();
};

}  // namespace tandrel
