#pragma once

#include <exception>
#include <string>

#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// The user-facing text of an error: its own description, or a general sentence for an error
// that has none.
std::string meetingErrorDescription(const std::exception_ptr& error);

// The stop reason as logged: the callers' known reasons, anything else as "other".
StaticText meetingStopReasonToken(const std::string& reason);

}  // namespace tandrel
