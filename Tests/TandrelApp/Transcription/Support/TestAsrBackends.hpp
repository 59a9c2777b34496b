#pragma once

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Transcription/AsrBackend.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"

namespace tandrel::testing {

// What every test backend did, in order, and what the test tells them to do.
struct Script {
    std::vector<std::string> events;
    // Model ids whose preparation waits until the test resolves the latch.
    std::map<std::string, std::shared_ptr<Latch<std::monostate>>> holds;
    std::set<std::string> failing;
    std::vector<ModelPreparationProgress> progress;
    int instances = 0;

    std::shared_ptr<Latch<std::monostate>> hold(const std::string& model)
    {
        auto latch = std::make_shared<Latch<std::monostate>>();
        holds[model] = latch;
        return latch;
    }
};

struct StreamState final : AsrStreamState {
    int chunks = 0;
};

template <class Interface>
class TestBackend final : public Actor, public Interface {
public:
    TestBackend(Executor& executor, std::string id, Script& script) : Actor(executor), id_(std::move(id)), script_(script)
    {
        ++script_.instances;
    }

    Task<void> prepare(std::string model, AsrProgressCallback progress) override
    {
        AsrBackendModelValidation::requireSupported(model, id_);
        script_.events.push_back(id_ + " prepare " + model);
        for (const auto& value : script_.progress) {
            if (progress) {
                progress(value);
            }
        }
        if (const auto hold = script_.holds.find(model); hold != script_.holds.end()) {
            auto latch = hold->second;
            co_await latch->wait();
            // As the contract asks: a preparation whose task was cancelled meanwhile throws.
            checkCancellation();
        }
        if (script_.failing.contains(model)) {
            throw std::runtime_error("the model file is damaged");
        }
        loaded_ = model;
    }

    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override
    {
        if (loaded_.empty()) {
            throw std::runtime_error("not loaded");
        }
        co_return SpeechTranscriptionResult{loaded_ + ":" + request.audioURL.string(), {}};
    }

    Task<void> unload() override
    {
        script_.events.push_back(id_ + " unload");
        loaded_.clear();
        co_return;
    }

    Task<std::shared_ptr<AsrStreamState>> makeStreamState()
        requires std::is_same_v<Interface, NemotronStreamingBackend>
    {
        co_return std::make_shared<StreamState>();
    }
    Task<std::string> transcribeChunk(std::vector<float> samples, std::shared_ptr<AsrStreamState> state)
        requires std::is_same_v<Interface, NemotronStreamingBackend>
    {
        auto& stream = static_cast<StreamState&>(*state);
        co_return "chunk " + std::to_string(++stream.chunks) + " of " + std::to_string(samples.size());
    }

private:
    std::string id_;
    Script& script_;
    std::string loaded_;
};

// Registrations of test backends for "sonvik", "whisper" and "nemotron" (streaming) that take
// the catalogue's model ids, all on `executor` and writing into `script`.
inline std::vector<AsrBackendRegistration> testRegistrations(Executor& executor, Script& script)
{
    std::vector<AsrBackendRegistration> rows;
    for (const auto& [id, streaming] : std::vector<std::pair<std::string, bool>>{{"sonvik", false}, {"whisper", false}, {"nemotron", true}}) {
        rows.push_back(AsrBackendRegistry::registration(
            {id, id, {streaming, false, AsrLatencyClass::fast}, 1},
            [&executor, &script, id = id, streaming = streaming]() -> std::shared_ptr<AsrBackend> {
                if (streaming) {
                    return std::make_shared<TestBackend<NemotronStreamingBackend>>(executor, id, script);
                }
                return std::make_shared<TestBackend<AsrBackend>>(executor, id, script);
            }));
    }
    return rows;
}

}  // namespace tandrel::testing
