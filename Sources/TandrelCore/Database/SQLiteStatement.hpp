#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "TandrelCore/Foundation/RawValueEnumeration.hpp"

namespace tandrel {

// A prepared statement that is finalised on every path. Not thread-safe; use it on the
// connection's own queue.
class SQLiteStatement {
public:
    // Prepares `sql` on `db`; fails with the connection's last error.
    static SQLiteStatement prepare(sqlite3* db, std::string_view sql);
    // Prepares `sql`, lets `bind(statement)` bind its values and steps it to completion.
    template <typename Bind>
    static void runWrite(sqlite3* db, std::string_view sql, Bind&& bind) {
        SQLiteStatement statement = prepare(db, sql);
        bind(statement);
        statement.stepDone();
    }

    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&&) = delete;
    SQLiteStatement(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    sqlite3_stmt* get() const noexcept { return statement_; }
    sqlite3* connection() const noexcept { return db_; }

    // Binds by one-based index; failures are library errors.
    void bindText(int index, std::string_view text);
    void bindOptionalText(int index, const std::optional<std::string>& text);
    void bindInt64(int index, std::int64_t value);
    // Binds a count, page size or offset that the library keeps as a 32-bit integer; values
    // outside that range are clamped into it.
    void bindClampedInt32(int index, std::int64_t value);
    void bindDouble(int index, double value);
    void bindNull(int index);
    // Absent values bind NULL.
    void bindOptionalInt64(int index, std::optional<std::int64_t> value);
    void bindOptionalDouble(int index, std::optional<double> value);

    // Readies the statement to run again with new bindings; fails with the connection's last error.
    void resetAndClearBindings();

    // Steps once and returns SQLITE_ROW or SQLITE_DONE; any other result fails with `stepError`.
    int step();
    // Steps a write statement that must end with SQLITE_DONE; fails with the connection's last error.
    void stepDone();
    // True when the next step gives a row; false when done. Fails like `step`.
    bool nextRow() { return step() == SQLITE_ROW; }
    // Steps through every remaining row and returns `decode(statement)` of each, in order.
    template <typename Decode>
    auto collectRows(Decode&& decode) -> std::vector<std::invoke_result_t<Decode&, SQLiteStatement&>> {
        std::vector<std::invoke_result_t<Decode&, SQLiteStatement&>> rows;
        while (nextRow()) {
            rows.push_back(decode(*this));
        }
        return rows;
    }
    // After the row has been read: fails with "multiple rows" under `context` unless the statement is done.
    void requireNoFurtherRow(std::string_view context);
    // The first row of a single-row read: fails with "missing row" under `context` when there is none.
    void requireRow(std::string_view context);

    std::string text(int column) const;  // required text (see DictationStore::stringColumn)
    std::optional<std::string> optionalText(int column) const;
    std::int64_t int64(int column) const { return sqlite3_column_int64(statement_, column); }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    // The case of `Enum` whose raw value the required text column holds; any other value fails with
    // `DictationStore::invalidRequiredTextColumn`.
    template <typename Enum>
    Enum rawValueCase(int column) const {
        const std::optional<Enum> value = fromRawValue<Enum>(text(column));
        if (!value) {
            failInvalidRequiredText();
        }
        return *value;
    }
    // NULL gives an absent value.
    std::optional<std::int64_t> optionalInt64(int column) const {
        return isNull(column) ? std::nullopt : std::optional<std::int64_t>(int64(column));
    }
    std::optional<double> optionalReal(int column) const {
        return isNull(column) ? std::nullopt : std::optional<double>(real(column));
    }

private:
    [[noreturn]] static void failInvalidRequiredText();
    SQLiteStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    sqlite3* db_;
    sqlite3_stmt* statement_;
};

}  // namespace tandrel
