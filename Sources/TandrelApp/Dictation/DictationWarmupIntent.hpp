#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tandrel {

enum class IdlePrewarmTrigger { startup, routeChange, configChange, permissionsReady, meetingStateChanged, backendRecovery };
enum class PostDictationTrigger {
    cancel,
    stopWithoutWav,
    shortRecording,
    dictationStop,
    transcriptionComplete,
    transcriptionCancelled,
    transcriptionFailed
};

std::string_view rawValue(IdlePrewarmTrigger trigger);
std::string_view rawValue(PostDictationTrigger trigger);
std::optional<IdlePrewarmTrigger> idlePrewarmTriggerFromRawValue(std::string_view text);
std::optional<PostDictationTrigger> postDictationTriggerFromRawValue(std::string_view text);

// Why the microphone route and warm-up are re-evaluated.
struct DictationWarmupIntent {
    std::variant<IdlePrewarmTrigger, PostDictationTrigger> trigger;

    static DictationWarmupIntent idlePrewarm(IdlePrewarmTrigger trigger) { return {trigger}; }
    static DictationWarmupIntent postDictation(PostDictationTrigger trigger) { return {trigger}; }

    // "idle_" or "post_dictation_" followed by the trigger's raw value.
    std::string debugName() const;
    bool operator==(const DictationWarmupIntent&) const = default;
};

}  // namespace tandrel
