#pragma once

#include <string>

#include "TandrelCLI/GlobalOptions.hpp"
#include "TandrelCLI/SuccessEnvelope.hpp"

namespace tandrel {

// `spec`: the fixed command table; the options change only the envelope's database path.
CommandResult runSpec(const GlobalOptions& options);

// `info`: the resolved support directory and database, whether the database exists, the
// application bundle and the tool's own path. Opens, creates and migrates nothing.
CommandResult runInfo(const GlobalOptions& options, const std::string& executableArgument);

}  // namespace tandrel
