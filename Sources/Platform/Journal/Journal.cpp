#include "Platform/Journal/Journal.hpp"

#include <systemd/sd-journal.h>
#include <unistd.h>

#include <string>

namespace tandrel::platform {

bool Journal::isRunning() {
    static const bool running = access("/run/systemd/journal/socket", W_OK) == 0;
    return running;
}

void Journal::send(std::string_view message, Priority priority, std::string_view subsystem,
                   std::string_view category) {
    const std::string messageText(message);
    const std::string subsystemText(subsystem);
    const std::string categoryText(category);
    sd_journal_send("MESSAGE=%s", messageText.c_str(), "PRIORITY=%i", static_cast<int>(priority),
                    "TANDREL_SUBSYSTEM=%s", subsystemText.c_str(), "TANDREL_CATEGORY=%s", categoryText.c_str(),
                    nullptr);
}

}  // namespace tandrel::platform
