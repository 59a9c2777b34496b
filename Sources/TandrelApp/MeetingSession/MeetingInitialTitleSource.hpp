#pragma once

namespace tandrel {

// Where a meeting's first title comes from.
enum class MeetingInitialTitleSource { fallback, calendar, userProvided };

}  // namespace tandrel
