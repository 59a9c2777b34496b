#pragma once

#include <sqlite3.h>

namespace tandrel {

// The scalar SQL function "tandrel_media_path_key": the media path comparison key of its one text
// argument, NULL for NULL, and the error "invalid media path" for anything else.
void mediaPathKeySQLFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments);

}  // namespace tandrel
