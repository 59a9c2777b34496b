#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::testing {

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// A second, independent read-write connection to a library file, as another process would hold
// it (with the media path function registered, so the library's triggers work). Fails the test
// process with an exception when the file cannot be opened.
Connection openConnection(const std::filesystem::path& file);

// Runs `sql` on `db`, throwing std::runtime_error with SQLite's message when it fails.
void exec(sqlite3* db, const std::string& sql);

// The single integer that `sql` returns.
long long queryInt(sqlite3* db, const std::string& sql);

// The single text that `sql` returns ("" for NULL).
std::string queryText(sqlite3* db, const std::string& sql);

// The first column of every row that `sql` returns ("" for NULL).
std::vector<std::string> queryTexts(sqlite3* db, const std::string& sql);

// The bytes of a file.
std::string fileBytes(const std::filesystem::path& file);

}  // namespace tandrel::testing
