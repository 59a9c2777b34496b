// The lifecycle as the application runs it: the lifecycle and each backend on serial queues of
// their own, callers on the background pool. Built for ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/SerialQueue.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Concurrency/Yield.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

// Counts how many model operations overlap; the gate must keep that at one.
struct Overlap {
    std::atomic<int> running{0};
    std::atomic<int> highest{0};
    std::atomic<int> loads{0};
    void enter()
    {
        const int now = ++running;
        int seen = highest.load();
        while (now > seen && !highest.compare_exchange_weak(seen, now)) {
        }
    }
    void leave() { --running; }
};

class QueueBackend final : public Actor, public AsrBackend {
public:
    QueueBackend(std::string id, Overlap& overlap) : Actor("test.asr-backend." + id), id_(std::move(id)), overlap_(overlap) {}

    Task<void> prepare(std::string model, AsrProgressCallback) override
    {
        overlap_.enter();
        ++overlap_.loads;
        co_await yield();
        loaded_ = model;
        overlap_.leave();
    }
    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override
    {
        overlap_.enter();
        co_await yield();
        SpeechTranscriptionResult result{loaded_ + " " + request.audioURL.string(), {}};
        overlap_.leave();
        co_return result;
    }
    Task<void> unload() override
    {
        loaded_.clear();
        co_return;
    }

private:
    std::string id_;
    Overlap& overlap_;
    std::string loaded_;
};

Task<void> transcribeInto(AsrActivationLifecycle* lifecycle, BackendOption option, std::string name, std::mutex* mutex,
                          std::vector<std::string>* texts)
{
    auto operation = [name](std::shared_ptr<AsrBackend> backend) -> Task<SpeechTranscriptionResult> {
        return backend->transcribe(AsrRequest{name, std::nullopt});
    };
    const SpeechTranscriptionResult result = co_await lifecycle->withActivatedBackend(option, operation);
    std::lock_guard lock(*mutex);
    texts->push_back(result.text);
}

TEST(AsrActivationLifecycleThreadTest, ConcurrentCallersNeverOverlapTwoModelOperations)
{
    Overlap overlap;
    std::vector<AsrBackendRegistration> rows;
    for (const std::string id : {"sonvik", "whisper"}) {
        rows.push_back(AsrBackendRegistry::registration({id, id, {}, 1}, [id, &overlap]() -> std::shared_ptr<AsrBackend> {
            return std::make_shared<QueueBackend>(id, overlap);
        }));
    }
    AsrActivationLifecycle lifecycle(std::move(rows), SystemClock::shared(), {}, {},
                                     [](const BackendOption&) { return true; });
    BackgroundPool pool(4);
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<Task<void>> callers;
    for (int index = 0; index < 24; ++index) {
        const BackendOption& option = BackendOption::all()[index % 3 == 0 ? 2 : 0];
        callers.push_back(transcribeInto(&lifecycle, option, "call" + std::to_string(index), &mutex, &texts));
        callers.back().start(pool);
    }
    for (const auto& caller : callers) {
        testing::blockingWait(caller, pool);
    }
    EXPECT_EQ(texts.size(), 24u);
    EXPECT_EQ(overlap.highest.load(), 1);
    EXPECT_GE(overlap.loads.load(), 2);

    testing::blockingWait(lifecycle.shutdown(), pool);
    EXPECT_TRUE(testing::blockingWait(
        [](AsrActivationLifecycle* owner) -> Task<bool> {
            co_await owner->executor().schedule();
            co_return owner->isShutdownQuiescent();
        }(&lifecycle),
        pool));
}

}  // namespace
}  // namespace tandrel
