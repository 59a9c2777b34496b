#include <gtest/gtest.h>

#include <chrono>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using testing::queryInt;

class DictationStoreTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        store_.withDatabase([](sqlite3* db) { DictationStore::execute(db, "CREATE TABLE t (x INTEGER)"); });
    }

    long long rows() {
        return store_.withDatabase([](sqlite3* db) { return queryInt(db, "SELECT count(*) FROM t"); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(DictationStoreTransaction, CommitsAndReturnsTheBodysResult) {
    const int result = store_.withDatabase([](sqlite3* db) {
        return DictationStore::withImmediateTransaction(db, [&] {
            DictationStore::execute(db, "INSERT INTO t VALUES (1)");
            return 7;
        });
    });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(rows(), 1);
}

TEST_F(DictationStoreTransaction, FailingBodyRollsBackAndSurfacesItsOwnError) {
    store_.withDatabase([](sqlite3* db) {
        try {
            DictationStore::withImmediateTransaction(db, [&] {
                DictationStore::execute(db, "INSERT INTO t VALUES (1)");
                throw std::runtime_error("body failed");
            });
            FAIL();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "body failed");
        }
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
    });
    EXPECT_EQ(rows(), 0);
}

TEST_F(DictationStoreTransaction, BodyThatEndsTheTransactionItselfGetsTheCommitError) {
    store_.withDatabase([](sqlite3* db) {
        try {
            DictationStore::withImmediateTransaction(db, [&] {
                DictationStore::execute(db, "INSERT INTO t VALUES (1)");
                DictationStore::execute(db, "ROLLBACK");
                return 1;
            });
            FAIL();
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_ERROR);
            EXPECT_EQ(error.description(), "cannot commit - no transaction is active");
        }
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
    });
    EXPECT_EQ(rows(), 0);
}

TEST_F(DictationStoreTransaction, StatementThatRollsBackOnItsOwnReturnsTheBodysError) {
    store_.withDatabase([](sqlite3* db) {
        DictationStore::execute(db, "CREATE TABLE u (x INTEGER UNIQUE ON CONFLICT ROLLBACK)");
        DictationStore::execute(db, "INSERT INTO u VALUES (1)");
        try {
            DictationStore::withImmediateTransaction(db, [&] {
                DictationStore::execute(db, "INSERT INTO t VALUES (1)");
                DictationStore::execute(db, "INSERT INTO u VALUES (1)");
            });
            FAIL();
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        }
        EXPECT_NE(sqlite3_get_autocommit(db), 0);
    });
    EXPECT_EQ(rows(), 0);
}

TEST_F(DictationStoreTransaction, NestedCheckedTransactionFailsAtItsBeginAndTheOuterRollsBack) {
    store_.withDatabase([](sqlite3* db) {
        try {
            DictationStore::withImmediateTransaction(db, [&] {
                DictationStore::execute(db, "INSERT INTO t VALUES (1)");
                DictationStore::withImmediateTransaction(db, [] {});
            });
            FAIL();
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.description(), "cannot start a transaction within a transaction");
        }
    });
    EXPECT_EQ(rows(), 0);
}

TEST_F(DictationStoreTransaction, DeferredReadsSeeOneCommittedStateWhileAnotherConnectionCommits) {
    store_.withDatabase([](sqlite3* db) { DictationStore::execute(db, "INSERT INTO t VALUES (1)"); });
    auto other = testing::openConnection(directory_ / "recorder.db");
    const auto counts = store_.withDatabase([&](sqlite3* db) {
        return DictationStore::withDeferredTransaction(db, [&] {
            const long long before = queryInt(db, "SELECT count(*) FROM t");
            testing::exec(other.get(), "INSERT INTO t VALUES (2)");
            return std::make_pair(before, queryInt(db, "SELECT count(*) FROM t"));
        });
    });
    EXPECT_EQ(counts, std::make_pair(1LL, 1LL));
    EXPECT_EQ(rows(), 2);
}

TEST_F(DictationStoreTransaction, ImmediateBeginWaitsForTheBusyTimeoutThenFailsWithBusy) {
    auto other = testing::openConnection(directory_ / "recorder.db");
    testing::exec(other.get(), "BEGIN IMMEDIATE TRANSACTION");
    bool bodyRan = false;
    const auto started = std::chrono::steady_clock::now();
    store_.withDatabase([&](sqlite3* db) {
        try {
            DictationStore::withImmediateTransaction(db, [&] { bodyRan = true; });
            FAIL();
        } catch (const LibraryError& error) {
            EXPECT_EQ(error.code(), SQLITE_BUSY);
            EXPECT_EQ(error.description(), "database is locked");
        }
    });
    // The wait comes from the connection's 5000 ms busy timeout, not from an immediate refusal.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4500));
    EXPECT_FALSE(bodyRan);
    testing::exec(other.get(), "ROLLBACK");
}

}  // namespace
}  // namespace tandrel
