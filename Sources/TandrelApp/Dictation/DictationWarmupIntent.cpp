#include "TandrelApp/Dictation/DictationWarmupIntent.hpp"

#include <array>
#include <utility>

namespace tandrel {
namespace {

constexpr std::array<std::pair<IdlePrewarmTrigger, std::string_view>, 6> idleNames{{
    {IdlePrewarmTrigger::startup, "startup"},
    {IdlePrewarmTrigger::routeChange, "routeChange"},
    {IdlePrewarmTrigger::configChange, "configChange"},
    {IdlePrewarmTrigger::permissionsReady, "permissionsReady"},
    {IdlePrewarmTrigger::meetingStateChanged, "meetingStateChanged"},
    {IdlePrewarmTrigger::backendRecovery, "backendRecovery"},
}};

constexpr std::array<std::pair<PostDictationTrigger, std::string_view>, 7> postNames{{
    {PostDictationTrigger::cancel, "cancel"},
    {PostDictationTrigger::stopWithoutWav, "stopWithoutWav"},
    {PostDictationTrigger::shortRecording, "shortRecording"},
    {PostDictationTrigger::dictationStop, "dictationStop"},
    {PostDictationTrigger::transcriptionComplete, "transcriptionComplete"},
    {PostDictationTrigger::transcriptionCancelled, "transcriptionCancelled"},
    {PostDictationTrigger::transcriptionFailed, "transcriptionFailed"},
}};

template <class Table, class Value>
std::string_view lookUp(const Table& table, Value value)
{
    for (const auto& [candidate, name] : table) {
        if (candidate == value) {
            return name;
        }
    }
    return {};
}

template <class Value, class Table>
std::optional<Value> parse(const Table& table, std::string_view text)
{
    for (const auto& [candidate, name] : table) {
        if (name == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(IdlePrewarmTrigger trigger) { return lookUp(idleNames, trigger); }
std::string_view rawValue(PostDictationTrigger trigger) { return lookUp(postNames, trigger); }

std::optional<IdlePrewarmTrigger> idlePrewarmTriggerFromRawValue(std::string_view text)
{
    return parse<IdlePrewarmTrigger>(idleNames, text);
}

std::optional<PostDictationTrigger> postDictationTriggerFromRawValue(std::string_view text)
{
    return parse<PostDictationTrigger>(postNames, text);
}

std::string DictationWarmupIntent::debugName() const
{
    if (const auto* idle = std::get_if<IdlePrewarmTrigger>(&trigger)) {
        return "idle_" + std::string(rawValue(*idle));
    }
    return "post_dictation_" + std::string(rawValue(std::get<PostDictationTrigger>(trigger)));
}

}  // namespace tandrel
