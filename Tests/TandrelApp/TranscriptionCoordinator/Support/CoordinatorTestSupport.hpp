#pragma once

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"

namespace tandrel::testing {

// Starts `task` on `main` and runs what is queued (without waiting for other threads).
template <class T>
std::shared_ptr<Outcome<T>> launch(ManualExecutor& main, Task<T> task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    captureInto(std::move(task), outcome).startDetached(main);
    main.runUntilIdle();
    return outcome;
}

// Starts `task` and pumps `main`, waiting for other threads, until it has ended.
template <class T>
std::shared_ptr<Outcome<T>> finish(ManualExecutor& main, Task<T> task)
{
    auto outcome = launch(main, std::move(task));
    main.runUntil([&] { return outcome->done; });
    return outcome;
}

inline Task<bool> asTask(Task<void> task)
{
    co_await task;
    co_return true;
}

// A speech backend whose transcripts the test writes per file; it records what it is asked.
class ScriptedBackend final : public Actor, public AsrBackend {
public:
    struct Script {
        std::vector<std::string> events;
        std::map<std::string, SpeechTranscriptionResult> transcripts;  // by file name
        // Model ids whose preparation waits for the latch.
        std::map<std::string, std::shared_ptr<Latch<bool>>> holds;
        std::set<std::string> failing;
    };

    ScriptedBackend(Executor& executor, std::string id, Script& script) : Actor(executor), id_(std::move(id)), script_(script) {}

    Task<void> prepare(std::string model, AsrProgressCallback) override
    {
        AsrBackendModelValidation::requireSupported(model, id_);
        script_.events.push_back(id_ + " prepare " + model);
        if (const auto hold = script_.holds.find(model); hold != script_.holds.end()) {
            const auto latch = hold->second;
            co_await latch->wait();
        }
        if (script_.failing.contains(model)) {
            throw std::runtime_error("the model file is damaged");
        }
        loaded_ = true;
    }
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override
    {
        script_.events.push_back(id_ + " transcribe " + request.audioURL.filename().string() + " hint=" +
                                 request.languageHint.value_or("none"));
        if (!loaded_) {
            throw std::runtime_error("not loaded");
        }
        const auto found = script_.transcripts.find(request.audioURL.filename().string());
        co_return found != script_.transcripts.end() ? found->second : SpeechTranscriptionResult{"spoken words", {{0, 1, "spoken words"}}};
    }
    Task<void> unload() override
    {
        if (loaded_) {
            script_.events.push_back(id_ + " unload");
        }
        loaded_ = false;
        co_return;
    }

private:
    std::string id_;
    Script& script_;
    bool loaded_ = false;
};

// Scripted backends under the ids "whisper", "sonvik" and "cohere".
inline std::vector<AsrBackendRegistration> scriptedRegistrations(Executor& executor, ScriptedBackend::Script& script)
{
    std::vector<AsrBackendRegistration> rows;
    for (const std::string id : {"whisper", "sonvik", "cohere"}) {
        rows.push_back(AsrBackendRegistry::registration({id, id, {}, 1}, [&executor, &script, id]() -> std::shared_ptr<AsrBackend> {
            return std::make_shared<ScriptedBackend>(executor, id, script);
        }));
    }
    return rows;
}

// The first catalogue entry of a backend.
inline const BackendOption& firstOption(const std::string& backend)
{
    for (const auto& option : BackendOption::all()) {
        if (option.backend == backend) {
            return option;
        }
    }
    throw std::logic_error("no catalogue entry for " + backend);
}

// How often `part` occurs in `text`, without overlaps.
inline std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace tandrel::testing
