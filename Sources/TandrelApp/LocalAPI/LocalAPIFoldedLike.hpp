#pragma once

#include <sqlite3.h>

#include <string_view>

namespace tandrel {

// LIKE with "%", "_" and an escape character as SQLite reads them, but comparing letters without
// regard to case and diacritics in every script (so "resume" matches "RÉSUMÉ"): the search of the
// local API matches what its hits' snippets find.
bool localAPIFoldedLike(std::string_view pattern, std::string_view text, char32_t escape);

// Makes LIKE on `db` the folded LIKE above; only the local API's own connection gets it.
void installLocalAPIFoldedLike(sqlite3* db);

}  // namespace tandrel
