#pragma once

#include <functional>
#include <map>
#include <memory>

#include "Concurrency/Task.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// The save questions that stops wait on. Quitting seals it: every open question is answered
// "save" at once and every later one without being asked, so that no stop waits on a dialog
// nobody will answer. A withdrawn quit reopens it. Main thread only.
class MeetingRecordingSavePromptRegistry {
public:
    using Answer = std::function<void(bool save)>;
    // Takes the question off the screen; empty when there is nothing to close.
    using ClosePresentation = std::function<void()>;
    // Shows the question and answers through the callback, possibly before it returns.
    using Presentation = std::function<ClosePresentation(Answer)>;

    // The first answer to the question `present` shows; true (save) without asking while sealed.
    // Awaited from a task on the main executor.
    Task<bool> request(Presentation present);
    void sealForApplicationTermination();
    void reopenAdmission() { isAdmissionSealed_ = false; }
    bool isAdmissionSealed() const { return isAdmissionSealed_; }
    // The quit has settled the prompts when none is open.
    bool hasOpenQuestions() const { return !activeAwaiters_.empty(); }

private:
    class Awaiter;

    std::map<UUID, std::shared_ptr<Awaiter>> activeAwaiters_;
    bool isAdmissionSealed_ = false;
};

}  // namespace tandrel
