#pragma once

#include <string>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Writes each line to the systemd journal (MESSAGE plus the unified-logging subsystem and category
// as TANDREL_SUBSYSTEM and TANDREL_CATEGORY fields, PRIORITY 5 for notices and 3 for errors) when a
// journal is running, and always to standard error with one fputs call.
class ProductionLogEmissionSink {
public:
    static LogEmissionSink forCategory(std::string category);
    static void emit(const LogEmission& emission, const std::string& category);
};

}  // namespace tandrel
