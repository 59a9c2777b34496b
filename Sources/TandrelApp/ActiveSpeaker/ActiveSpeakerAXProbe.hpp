#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "MeetingPolicyKit/Speakers/MeetingAppSpeakerAdapterTable.hpp"
#include "Platform/Accessibility/AccessibilityTree.hpp"

// Reads who speaks from the frontmost meeting application's accessible tree: the first element
// (depth first) whose description texts carry one of the adapter's speaking phrases and whose name
// attributes, or those of its first children, hold an acceptable name. Holds no state; blocks for
// as long as the reads take; never fails (every unreadable value is absence).
namespace tandrel::ActiveSpeakerAXProbe {

inline constexpr int deepestLevel = 60;     // the application element is level 0
inline constexpr int mostElements = 6000;   // per sample
inline constexpr int childrenSearched = 12; // for a name under the speaking element
inline constexpr std::int64_t longestName = 48;

struct FrontmostApplication {
    std::optional<std::string> bundleID;
    std::int32_t processIdentifier = 0;
};

struct Sample {
    std::optional<std::string> name;
    int elementsExamined = 0;
};

// The cleaned name of the person the frontmost application marks as speaking. Without a tree
// (the accessibility bus does not answer), a frontmost application or an adapter for it: nothing.
// Logs "active_speaker_sample_matched" when a name is found.
Sample sample(const MeetingAppSpeakerAdapterTable& table, platform::AccessibilityTree* tree,
              const std::optional<FrontmostApplication>& frontmost);

// The name without the adapter's speaking phrases (every occurrence, ignoring case, in table
// order) and without the punctuation around it; none unless it is a valid, unreserved speaker
// label of at most 48 characters.
std::optional<std::string> cleanName(std::string_view name, const MeetingAppSpeakerAdapter& adapter);

// The lower-cased host of the page in the application's focused window.
std::optional<std::string> frontmostBrowserHost(platform::AccessibilityTree& tree, const platform::AccessibleElement& application);

// The tree's text for an accessibility attribute name ("AXTitle", "AXDescription", "AXHelp",
// "AXRoleDescription", "AXSubrole", "AXValue"); none for any other name or an unreadable value.
std::optional<std::string> axString(platform::AccessibilityTree& tree, const platform::AccessibleElement& element,
                                    std::string_view attribute);

}  // namespace tandrel::ActiveSpeakerAXProbe
