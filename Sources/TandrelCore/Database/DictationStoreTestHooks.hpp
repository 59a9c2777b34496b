#pragma once

// Test-only: stand-ins for the calls through which the library store's stop-job and media deletion
// outbox operations reach SQLite, and a notification at each boundary of those writes. The
// application never attaches any.
#include <sqlite3.h>

#include <functional>

#include "TandrelCore/MediaLifecycle/MeetingStopJobSQLiteBoundary.hpp"

namespace tandrel {

class DictationStore;

// An unset member leaves SQLite's own call in place. Attach before the store is shared between
// threads, and keep the hooks alive (and unchanged while an operation runs) as long as they are
// attached.
struct DictationStoreTestHooks {
    std::function<void(const MeetingStopJobSQLiteBoundary&)> meetingStopJobBoundary;
    std::function<int(sqlite3_stmt*)> sqliteStep;
    // sqlite3_exec of BEGIN, COMMIT and ROLLBACK.
    std::function<int(sqlite3*, const char*)> transactionExec;
    std::function<bool(sqlite3*)> transactionAutocommit;

    // Makes `store` consult `hooks` (none when null).
    static void attach(DictationStore& store, const DictationStoreTestHooks* hooks) noexcept;
};

}  // namespace tandrel
