#pragma once

#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

namespace tandrel {

// The seven model files the application pins. Each record names its repository and file; the
// commit, size and SHA-256 of the pinned revision are data kept in FixedModelArtifacts.cpp. A
// record whose revision data is not filled in fails the store's shape test, so its model is never
// downloaded, installed or loaded. Built once on first use; any thread.
struct FixedModelArtifacts {
    FixedModelArtifacts() = delete;

    static const AuthenticatedModelArtifact& localVQE();
    static const AuthenticatedModelArtifact& postProcessorV2();
    static const AuthenticatedModelArtifact& qwen35PostProcessor();
    static const AuthenticatedModelArtifact& postProcessorV3();
    static const AuthenticatedModelArtifact& qwen3B();
    static const AuthenticatedModelArtifact& llama3B();
    static const AuthenticatedModelArtifact& qwen7B();
};

}  // namespace tandrel
