#pragma once

#include <string>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// Writes each line to the systemd journal (MESSAGE plus the unified-logging subsystem and category
// as TANDREL_SUBSYSTEM and TANDREL_CATEGORY fields, PRIORITY 5 for notices and 3 for errors) when a
// journal is running, and to standard error with one fputs call (notices only while
// `setNoticesOnStandardError` has not turned them off).
class ProductionLogEmissionSink {
public:
    static LogEmissionSink forCategory(std::string category);
    static void emit(const LogEmission& emission, const std::string& category);
    // A command-line program keeps its standard error for what went wrong: its notices (a file
    // tightened, a step done) go to the journal only. Any thread, at any time.
    static void setNoticesOnStandardError(bool shown) noexcept;
};

}  // namespace tandrel
