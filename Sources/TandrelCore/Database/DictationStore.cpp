#include "TandrelCore/Database/DictationStore.hpp"

#include <chrono>
#include <climits>
#include <thread>
#include <cstdlib>
#include <limits>

#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Database/MediaPathKeySQLFunction.hpp"
#include "TandrelCore/Database/LibraryFilePrivacy.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr int kReadOnlyOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
static_assert(kReadOnlyOpenFlags == 16842753);

constexpr std::size_t kMaximumTextBindingBytes = std::numeric_limits<int>::max();

[[noreturn]] void failOpen(sqlite3* handle) {
    LibraryError error = DictationStore::lastError(handle);
    sqlite3_close(handle);
    throw error;
}

// The directory with its symbolic links resolved, or unchanged when it cannot be resolved.
std::filesystem::path canonicalExistingParent(const std::filesystem::path& directory) {
    char* resolved = realpath(directory.c_str(), nullptr);
    if (resolved == nullptr) {
        return directory;
    }
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

// Two connections that switch a new file to write-ahead logging at the same moment both hold a
// shared lock and both need the exclusive one; SQLite answers one of them SQLITE_BUSY at once,
// without its busy handler, to break the deadlock. That connection retries within the same
// 5000 ms the busy timeout grants every other lock.
bool switchToWriteAheadLog(sqlite3* handle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000);
    while (true) {
        const int result = sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (result == SQLITE_OK) {
            return true;
        }
        if (result != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

DictationStore::DictationStore()
    : DictationStore([] {
          const std::filesystem::path supportDirectory = AppPaths::defaultSupportDirectoryURL(AppPaths::appName);
          AppPaths::migrateLegacyDatabaseIfNeeded(supportDirectory);
          return supportDirectory / AppPaths::databaseFileName;
      }()) {}

DictationStore::DictationStore(std::filesystem::path databaseURL, DictationStoreAccessMode accessMode)
    : databaseURL_(std::move(databaseURL)), accessMode_(accessMode) {}

DictationStore::~DictationStore() {
    queue_.sync([this] { closeCachedConnection(); });
}

bool DictationStore::databaseExists() const {
    std::error_code error;
    return std::filesystem::exists(databaseURL_, error);
}

sqlite3* DictationStore::openDatabase() const {
    sqlite3* handle = nullptr;
    if (accessMode_ == DictationStoreAccessMode::readOnlyMeetingLibraryImport) {
        const std::filesystem::path path =
            canonicalExistingParent(databaseURL_.parent_path()) / databaseURL_.filename();
        if (sqlite3_open_v2(path.c_str(), &handle, kReadOnlyOpenFlags, nullptr) != SQLITE_OK) {
            failOpen(handle);
        }
        if (sqlite3_exec(handle, "PRAGMA busy_timeout = 5000", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(handle, "PRAGMA query_only=ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
            failOpen(handle);
        }
        return handle;
    }

    secureLibraryFiles(databaseURL_);
    if (sqlite3_open(databaseURL_.c_str(), &handle) != SQLITE_OK) {
        failOpen(handle);
    }
    if (sqlite3_create_function_v2(handle, "tandrel_media_path_key", 1, SQLITE_UTF8, nullptr,
                                   &mediaPathKeySQLFunction, nullptr, nullptr, nullptr) != SQLITE_OK) {
        failOpen(handle);
    }
    for (const char* pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA foreign_keys=ON"}) {
        if (sqlite3_exec(handle, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            failOpen(handle);
        }
    }
    if (!switchToWriteAheadLog(handle)) {
        failOpen(handle);
    }
    return handle;
}

sqlite3* DictationStore::connection() {
    if (cachedConnection_ == nullptr) {
        sqlite3* handle = openDatabase();
        if (handle == nullptr) {
            throw LibraryError(SQLITE_NOMEM, "Failed to allocate a SQLite database connection.");
        }
        cachedConnection_ = handle;
    }
    return cachedConnection_;
}

void DictationStore::closeCachedConnection() {
    if (cachedConnection_ != nullptr) {
        sqlite3_close_v2(cachedConnection_);
        cachedConnection_ = nullptr;
    }
}

void DictationStore::recoverConnectionAfterFailedBody(sqlite3* db) {
    if (sqlite3_get_autocommit(db) != 0) {
        return;
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (sqlite3_get_autocommit(db) == 0) {
        closeCachedConnection();
    }
}

const DictationStore::TransactionCalls& DictationStore::TransactionCalls::sqlite() {
    static const TransactionCalls calls{
        [](sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); },
        [](sqlite3* db) { return sqlite3_get_autocommit(db) != 0; },
    };
    return calls;
}

void DictationStore::commitCheckedTransaction(sqlite3* db, const TransactionCalls& calls) {
    if (calls.exec(db, "COMMIT") != SQLITE_OK) {
        throw lastError(db);
    }
    if (!calls.isAutocommit(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
}

void DictationStore::endFailedCheckedTransaction(sqlite3* db, std::exception_ptr failure, const TransactionCalls& calls) {
    if (calls.isAutocommit(db)) {
        std::rethrow_exception(failure);
    }
    if (calls.exec(db, "ROLLBACK") != SQLITE_OK || !calls.isAutocommit(db)) {
        throw DictationStoreTransactionError::unknownTransactionState();
    }
    std::rethrow_exception(failure);
}

LibraryError DictationStore::lastError(sqlite3* db) {
    return LibraryError(sqlite3_errcode(db), sqlite3_errmsg(db));
}

void DictationStore::bindText(std::string_view text, int index, sqlite3_stmt* statement) {
    if (text.size() > kMaximumTextBindingBytes) {
        throw LibraryError(SQLITE_TOOBIG, "SQLite text binding exceeds the supported byte length.");
    }
    // Text that is not UTF-8 would be read back as damage; it is refused here, so nothing the
    // callers pass can leave such a value behind.
    if (!isValidUTF8(text)) {
        throw DictationStoreError::invalidText();
    }
    const int result =
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    if (result != SQLITE_OK) {
        throw LibraryError(result, "SQLite text binding failed with code " + std::to_string(result) + ".");
    }
}

void DictationStore::bindOptionalText(const std::optional<std::string>& text, int index, sqlite3_stmt* statement) {
    if (text) {
        bindText(*text, index, statement);
        return;
    }
    const int result = sqlite3_bind_null(statement, index);
    if (result != SQLITE_OK) {
        throw LibraryError(result, "SQLite null binding failed with code " + std::to_string(result) + ".");
    }
}

LibraryError DictationStore::stepError(int code, sqlite3* db) {
    if (code == sqlite3_errcode(db)) {
        return LibraryError(code, sqlite3_errmsg(db));
    }
    return LibraryError(code, sqlite3_errstr(code));
}

LibraryError DictationStore::unexpectedReadResult(std::string_view context, std::string_view reason) {
    return LibraryError(SQLITE_CORRUPT,
                        "Unexpected SQLite result for " + std::string(context) + ": " + std::string(reason) + ".");
}

LibraryError DictationStore::invalidRequiredTextColumn() {
    return LibraryError(SQLITE_CORRUPT, "A required SQLite text value is invalid.");
}

std::string DictationStore::stringColumn(sqlite3_stmt* statement, int index) {
    if (statement == nullptr || sqlite3_column_type(statement, index) != SQLITE_TEXT) {
        throw invalidRequiredTextColumn();
    }
    const unsigned char* bytes = sqlite3_column_text(statement, index);
    if (bytes == nullptr) {
        const int code = sqlite3_errcode(sqlite3_db_handle(statement));
        if (code != SQLITE_OK) {
            throw LibraryError(code, sqlite3_errstr(code));
        }
        throw invalidRequiredTextColumn();
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    if (!isValidUTF8(text)) {
        // A damaged value (written by another tool or by an older build) costs only itself: the
        // row is read with U+FFFD in its place, so the rest of the library stays usable.
        Log::tandrelStore().publicError("library_text_value_damaged", {LogPublicField::count("column", index)});
        return decodedUTF8ReplacingInvalid(text);
    }
    return std::string(text);
}

void DictationStore::execute(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw lastError(db);
    }
}

}  // namespace tandrel
