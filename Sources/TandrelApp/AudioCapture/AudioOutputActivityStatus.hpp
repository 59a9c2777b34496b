#pragma once

namespace tandrel {

// Whether another process is producing output: `unknown` when the streams cannot be listed.
enum class AudioOutputActivityStatus { active, inactive, unknown };

}  // namespace tandrel
