#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"

#include <algorithm>
#include <cctype>

namespace tandrel {
namespace {

// The revision data of each pinned file: fill in commit (40 hex digits), byte count and SHA-256
// (64 hex digits) of the revision chosen, from the host's file page. Until then the entry stays
// unavailable for download and the catalogue says so.
struct PinnedRevision {
    const char* commit;
    std::int64_t byteCount;
    const char* sha256;
};
constexpr PinnedRevision unpinned{"", 0, ""};
// The size is known before the revision is recorded.
constexpr PinnedRevision unpinnedOfSize(std::int64_t byteCount) { return {"", byteCount, ""}; }

AuthenticatedModelArtifact record(const char* id, const char* repository, const char* filename, PinnedRevision revision) {
    AuthenticatedModelArtifact artifact;
    artifact.schemaVersion = 1;
    artifact.id = id;
    artifact.repository = repository;
    artifact.commit = revision.commit;
    artifact.filename = filename;
    artifact.byteCount = revision.byteCount;
    artifact.sha256 = revision.sha256;
    std::transform(artifact.sha256.begin(), artifact.sha256.end(), artifact.sha256.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return artifact;
}

}  // namespace

const AuthenticatedModelArtifact& FixedModelArtifacts::localVQE() {
    static const AuthenticatedModelArtifact value =
        record("localvqe-v1.2-1.3m-f32", "LocalAI-io/LocalVQE", "localvqe-v1.2-1.3M-f32.gguf", unpinned);
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::postProcessorV2() {
    static const AuthenticatedModelArtifact value =
        record("qwen3-postproc-v2", "kestrune/qwen3-postproc-v2", "qwen3-postproc-v2-q4_k_m.gguf", unpinnedOfSize(396704448));
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::qwen35PostProcessor() {
    static const AuthenticatedModelArtifact value =
        record("qwen35-0.8b", "unsloth/Qwen3.5-0.8B-GGUF", "Qwen3.5-0.8B-Q4_K_M.gguf", unpinnedOfSize(532517120));
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::postProcessorV3() {
    static const AuthenticatedModelArtifact value =
        record("qwen35-postproc-v3", "kestrune/qwen35-postproc-v3-gguf", "qwen35-postproc-v3-Q4_K_M.gguf", unpinnedOfSize(529296768));
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::qwen3B() {
    static const AuthenticatedModelArtifact value =
        record("qwen25-3b-instruct", "meridew/Qwen2.5-3B-Instruct-GGUF", "Qwen2.5-3B-Instruct-Q4_K_M.gguf", unpinned);
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::llama3B() {
    static const AuthenticatedModelArtifact value = record(
        "llama32-3b-instruct", "unsloth/Llama-3.2-3B-Instruct-GGUF", "Llama-3.2-3B-Instruct-Q4_K_M.gguf", unpinned);
    return value;
}

const AuthenticatedModelArtifact& FixedModelArtifacts::qwen7B() {
    static const AuthenticatedModelArtifact value =
        record("qwen25-7b-instruct", "meridew/Qwen2.5-7B-Instruct-GGUF", "Qwen2.5-7B-Instruct-Q4_K_M.gguf", unpinned);
    return value;
}

}  // namespace tandrel
