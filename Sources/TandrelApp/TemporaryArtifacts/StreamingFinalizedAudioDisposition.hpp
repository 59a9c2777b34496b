#pragma once

namespace tandrel {

// What the dictation coordinator tells the streaming recorder about a finished audio file:
// `retained` when the voice-note recovery store now answers for it, `discard` otherwise.
enum class StreamingFinalizedAudioDisposition { discard, retained };

}  // namespace tandrel
