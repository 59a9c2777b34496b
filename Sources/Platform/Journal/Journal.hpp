#pragma once

#include <string_view>

namespace tandrel::platform {

// The systemd journal of this machine.
class Journal {
public:
    enum class Priority { error = 3, notice = 5 };

    // Whether a journal is running: its socket exists and is writable. Checked once per process.
    static bool isRunning();

    // Sends one entry: MESSAGE, PRIORITY and the caller's subsystem and category as
    // TANDREL_SUBSYSTEM and TANDREL_CATEGORY. Never fails: an entry the journal refuses is dropped
    // (the caller's standard-error line is the record that always exists).
    static void send(std::string_view message, Priority priority, std::string_view subsystem,
                     std::string_view category);
};

}  // namespace tandrel::platform
