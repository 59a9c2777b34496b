#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The save-or-discard question about one recovered stop, as the alert shows it.
struct MeetingStopRecoveryPrompt {
    static constexpr int saveResponse = 1000;
    static constexpr int discardResponse = 1001;
    static constexpr int laterResponse = 1002;
    // What a prompt ended by its owner (not by the user) answers.
    static constexpr int abortResponse = -1001;

    // The presentation's identity: a dismissal names the prompt it removes.
    UUID id;
    std::string messageText;
    std::string informativeText;
    // In order: "Save Recording" (1000), "Discard Recording" (1001), "Later" (1002).
    std::vector<std::string> buttons;
    bool operator==(const MeetingStopRecoveryPrompt&) const = default;
};

// Shows recovery prompts. Main thread only.
class MeetingStopRecoveryPromptPresenting {
public:
    virtual ~MeetingStopRecoveryPromptPresenting() = default;
    // Shows the prompt; false when it could not be shown (then `completion` never runs). The
    // completion receives the response on the main thread.
    virtual bool present(const MeetingStopRecoveryPrompt& prompt, std::function<void(int response)> completion) = 0;
    // Removes the prompt from the screen; its completion may still run with abortResponse.
    virtual void dismiss(const MeetingStopRecoveryPrompt& prompt) = 0;
};

}  // namespace tandrel
