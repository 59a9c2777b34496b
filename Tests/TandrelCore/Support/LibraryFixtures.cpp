#include "TandrelCore/Support/LibraryFixtures.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TandrelCore/Database/MediaPathKeySQLFunction.hpp"

namespace tandrel::testing {

Connection openConnection(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("open failed: " + message);
    }
    sqlite3_create_function_v2(db, "tandrel_media_path_key", 1, SQLITE_UTF8, nullptr, &mediaPathKeySQLFunction,
                               nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(db, 5000);
    return Connection(db);
}

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error(text + " in: " + sql);
    }
}

namespace {

sqlite3_stmt* singleRow(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK ||
        sqlite3_step(statement) != SQLITE_ROW) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        throw std::runtime_error(message + " in: " + sql);
    }
    return statement;
}

}  // namespace

long long queryInt(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = singleRow(db, sql);
    const long long value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

std::string queryText(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = singleRow(db, sql);
    const auto* text = sqlite3_column_text(statement, 0);
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    sqlite3_finalize(statement);
    return value;
}

std::vector<std::string> queryTexts(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " in: " + sql);
    }
    std::vector<std::string> values;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(message + " in: " + sql);
    }
    return values;
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

}  // namespace tandrel::testing
