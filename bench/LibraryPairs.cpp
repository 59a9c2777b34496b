// Library start-up to the first snapshot with 10,000 meetings: the store opened, prepared for use
// and read into a snapshot, beside the same SQL statements replayed raw on one fresh connection.
// The raw side's statements are the ones the store ran, recorded once through a trace that every
// new connection of this process installs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

#include "BenchmarkFiles.hpp"
#include "MeetingLibrarySeed.hpp"
#include "TandrelApp/AppShell/AppDatabaseSnapshot.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/MediaPathKeySQLFunction.hpp"

namespace tandrel::bench {
namespace {

constexpr int meetingCount = 10'000;
// What a first snapshot asks for before the user has scrolled, selected or searched.
constexpr std::int64_t firstDictationPage = 50;

std::mutex recordedMutex;
bool recording = false;
std::vector<std::string> recorded;

int recordStatement(unsigned, void*, void* statement, void*) {
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    if (expanded != nullptr) {
        const std::string sql(expanded);
        sqlite3_free(expanded);
        // Trigger bodies are traced as comments; they run again inside their statement.
        if (sql.rfind("--", 0) != 0) {
            std::lock_guard lock(recordedMutex);
            recorded.push_back(sql);
        }
    }
    return 0;
}

int traceNewConnection(sqlite3* db, char**, const sqlite3_api_routines*) {
    std::lock_guard lock(recordedMutex);
    if (recording) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, recordStatement, nullptr);
    }
    return SQLITE_OK;
}

AppDatabaseSnapshotInput firstSnapshotInput() {
    AppDatabaseSnapshotInput input;
    input.dictationLimit = firstDictationPage;
    return input;
}

AppDatabaseSnapshot startUpToFirstSnapshot(const std::filesystem::path& library) {
    DictationStore store(library);
    store.prepareForUse();
    return AppDatabaseSnapshot::load(store, firstSnapshotInput());
}

struct SeededLibrary {
    std::filesystem::path file;
    std::vector<std::string> statements;
};

// Seeds the library once per process: a store-made schema, then 10,000 meetings with notes and
// transcripts written in one transaction, then one recorded warm start-up.
const SeededLibrary& library() {
    static const SeededLibrary made = [] {
        SeededLibrary result{benchmarkFolder() / "library" / "recorder.db", {}};
        seedMeetingLibrary(result.file, meetingCount);

        sqlite3_auto_extension(reinterpret_cast<void (*)()>(traceNewConnection));
        {
            std::lock_guard lock(recordedMutex);
            recording = true;
        }
        benchmark::DoNotOptimize(startUpToFirstSnapshot(result.file));
        {
            std::lock_guard lock(recordedMutex);
            recording = false;
            result.statements = std::move(recorded);
        }
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(traceNewConnection));
        return result;
    }();
    return made;
}

void libraryStartup_bridge(benchmark::State& state) {
    const SeededLibrary& seeded = library();
    for (auto _ : state) {
        const AppDatabaseSnapshot snapshot = startUpToFirstSnapshot(seeded.file);
        if (snapshot.totalMeetingCount != meetingCount) {
            state.SkipWithError("the snapshot does not count the seeded meetings");
            return;
        }
        benchmark::DoNotOptimize(snapshot);
    }
}

// Steps every statement to its end and reads every column of every row, as the store's row
// readers do.
bool replay(sqlite3* db, const std::string& sql, std::string& values) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER: benchmark::DoNotOptimize(sqlite3_column_int64(statement, column)); break;
                case SQLITE_FLOAT: benchmark::DoNotOptimize(sqlite3_column_double(statement, column)); break;
                case SQLITE_NULL: break;
                default: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                    values.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
                    benchmark::DoNotOptimize(values);
                }
            }
        }
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE;
}

void libraryStartup_raw(benchmark::State& state) {
    const SeededLibrary& seeded = library();
    std::string values;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // The store's connections carry this function; its triggers call it.
        if (sqlite3_open(seeded.file.c_str(), &db) != SQLITE_OK ||
            sqlite3_create_function_v2(db, "tandrel_media_path_key", 1, SQLITE_UTF8, nullptr, &mediaPathKeySQLFunction,
                                       nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError("opening the library failed");
            return;
        }
        for (const std::string& sql : seeded.statements) {
            if (!replay(db, sql, values)) {
                state.SkipWithError(("a recorded statement failed: " + sql.substr(0, 120)).c_str());
                sqlite3_close(db);
                return;
            }
        }
        sqlite3_close(db);
    }
}

BENCHMARK(libraryStartup_bridge)->Name("libraryStartupToFirstSnapshot10k/bridge")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(libraryStartup_raw)->Name("libraryStartupToFirstSnapshot10k/raw")->Unit(benchmark::kMillisecond)->UseRealTime();

const bool goalRegistered = registerPairGoal("libraryStartupToFirstSnapshot10k", 1.5);

}  // namespace
}  // namespace tandrel::bench
