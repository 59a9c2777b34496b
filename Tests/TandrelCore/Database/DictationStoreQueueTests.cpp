#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::TemporaryDirectory;

template <typename Body>
std::optional<DictationStoreError::Case> storeErrorCaseOf(Body&& body) {
    try {
        body();
    } catch (const DictationStoreError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(DictationStoreQueue, ABodyThatCallsTheStoreAgainFailsWithTheReentryErrorInsteadOfHanging) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.prepareForUse();
    // Each way back into the store from a body: an operation, withDatabase itself, readiness.
    const std::vector<std::function<void()>> reentries = {
        [&] { store.dictationCount(); },
        [&] { store.withDatabase([](sqlite3*) { return 0; }); },
        [&] { store.prepareForUse(); },
    };
    for (std::size_t index = 0; index < reentries.size(); ++index) {
        std::optional<DictationStoreError::Case> inner;
        store.withDatabase([&](sqlite3*) {
            inner = storeErrorCaseOf(reentries[index]);
            return 0;
        });
        EXPECT_EQ(inner, DictationStoreError::Case::reentrantOperation) << "re-entry " << index;
    }
    EXPECT_EQ(DictationStoreError::reentrantOperation().description(),
              "A library operation was called from inside another operation of the same store; compose the "
              "functions that take the connection inside withDatabase instead.");
    // The store still serves after each refusal.
    EXPECT_EQ(store.dictationCount(), 0);
}

TEST(DictationStoreQueue, OperationsFromManyThreadsRunOneAtATimeOnTheStoresQueue) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.prepareForUse();
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        writers.emplace_back([&] {
            for (int row = 0; row < 10; ++row) {
                store.withDatabase([&](sqlite3* db) {
                    overlapped = overlapped || inside.fetch_add(1) != 0;
                    DictationStore::execute(db, "SELECT 1");
                    inside.fetch_sub(1);
                    return 0;
                });
                store.insertDictation("row", 1, "Editor", "dictation", Date(), Date());
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(store.dictationCount(), 40);
}

Task<void> countThroughTheStore(DictationStore& store, ManualExecutor& main, std::int64_t* count, bool* backOnMain) {
    *count = co_await store.run([](sqlite3* db) { return DictationStore::meetingCounts(db).total; });
    *backOnMain = main.isCurrent();
}

TEST(DictationStoreQueue, AnAwaitedReadLeavesTheAwaitingThreadFreeAndResumesOnItsExecutor) {
    TemporaryDirectory directory;
    DictationStore store(directory / "recorder.db");
    store.prepareForUse();
    ManualExecutor main;
    // The store's queue is busy until the main thread has turned once more: a blocking read from the
    // main thread would wait for ever.
    std::promise<void> mainTurned;
    std::thread holder([&] {
        store.withDatabase([&](sqlite3*) {
            mainTurned.get_future().wait();
            return 0;
        });
    });
    std::int64_t count = -1;
    bool backOnMain = false;
    Task<void> read = countThroughTheStore(store, main, &count, &backOnMain);
    read.startDetached(main);
    main.runUntilIdle();
    main.runNow([&] { mainTurned.set_value(); });
    main.runUntil([&] { return read.isDone(); });
    holder.join();
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(backOnMain);
}

}  // namespace
}  // namespace tandrel
