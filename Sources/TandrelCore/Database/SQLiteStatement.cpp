#include "TandrelCore/Database/SQLiteStatement.hpp"

#include <algorithm>
#include <climits>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

SQLiteStatement SQLiteStatement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw DictationStore::lastError(db);
    }
    return SQLiteStatement(db, statement);
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

SQLiteStatement::~SQLiteStatement() { sqlite3_finalize(statement_); }

void SQLiteStatement::bindText(int index, std::string_view text) { DictationStore::bindText(text, index, statement_); }

void SQLiteStatement::bindOptionalText(int index, const std::optional<std::string>& text) {
    DictationStore::bindOptionalText(text, index, statement_);
}

void SQLiteStatement::bindInt64(int index, std::int64_t value) {
    if (sqlite3_bind_int64(statement_, index, value) != SQLITE_OK) {
        throw DictationStore::lastError(db_);
    }
}

void SQLiteStatement::bindClampedInt32(int index, std::int64_t value) {
    bindInt64(index, std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

void SQLiteStatement::bindDouble(int index, double value) {
    if (sqlite3_bind_double(statement_, index, value) != SQLITE_OK) {
        throw DictationStore::lastError(db_);
    }
}

void SQLiteStatement::bindNull(int index) { DictationStore::bindOptionalText(std::nullopt, index, statement_); }

void SQLiteStatement::bindOptionalInt64(int index, std::optional<std::int64_t> value) {
    if (value) {
        bindInt64(index, *value);
    } else {
        bindNull(index);
    }
}

void SQLiteStatement::bindOptionalDouble(int index, std::optional<double> value) {
    if (value) {
        bindDouble(index, *value);
    } else {
        bindNull(index);
    }
}

void SQLiteStatement::resetAndClearBindings() {
    if (sqlite3_reset(statement_) != SQLITE_OK || sqlite3_clear_bindings(statement_) != SQLITE_OK) {
        throw DictationStore::lastError(db_);
    }
}

int SQLiteStatement::step() {
    const int result = sqlite3_step(statement_);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        throw DictationStore::stepError(result, db_);
    }
    return result;
}

void SQLiteStatement::stepDone() {
    if (sqlite3_step(statement_) != SQLITE_DONE) {
        throw DictationStore::lastError(db_);
    }
}

void SQLiteStatement::requireNoFurtherRow(std::string_view context) {
    if (step() == SQLITE_ROW) {
        throw DictationStore::unexpectedReadResult(context, "multiple rows");
    }
}

void SQLiteStatement::requireRow(std::string_view context) {
    if (step() != SQLITE_ROW) {
        throw DictationStore::unexpectedReadResult(context, "missing row");
    }
}

void SQLiteStatement::failInvalidRequiredText() { throw DictationStore::invalidRequiredTextColumn(); }

std::string SQLiteStatement::text(int column) const { return DictationStore::stringColumn(statement_, column); }

std::optional<std::string> SQLiteStatement::optionalText(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    return text(column);
}

}  // namespace tandrel
