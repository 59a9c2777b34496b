#include "TandrelApp/MeetingRecording/MeetingRecordingSavePromptRegistry.hpp"

#include <optional>

#include "Concurrency/Continuation.hpp"

namespace tandrel {

// One question: answered once, by the user, by the absence of a window or by the seal; later
// answers change nothing.
class MeetingRecordingSavePromptRegistry::Awaiter : public std::enable_shared_from_this<Awaiter> {
public:
    // Held by the registry alone while it waits: a registry that goes away abandons the question,
    // which resumes the waiting stop with an error instead of keeping it suspended.
    Task<bool> wait(Presentation present) {
        auto suspend = withContinuation<bool>([weak = weak_from_this(), present = std::move(present)](Continuation<bool> continuation) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (self->resolvedValue_) {
                std::move(continuation).resume(*self->resolvedValue_);
                return;
            }
            self->continuation_.emplace(std::move(continuation));
            ClosePresentation close = present([weak = std::weak_ptr(self)](bool save) {
                if (const auto awaiter = weak.lock()) {
                    awaiter->resolve(save, false);
                }
            });
            if (!self->resolvedValue_) {
                self->closePresentation_ = std::move(close);
            }
        });
        co_return co_await suspend;
    }

    void resolve(bool save, bool close) {
        if (resolvedValue_) {
            return;
        }
        const ClosePresentation closing = std::exchange(closePresentation_, {});
        resolvedValue_ = save;
        if (auto continuation = std::exchange(continuation_, std::nullopt)) {
            std::move(*continuation).resume(save);
        }
        if (close && closing) {
            closing();
        }
    }

    bool isResolved() const { return resolvedValue_.has_value(); }

private:
    std::optional<Continuation<bool>> continuation_;
    std::optional<bool> resolvedValue_;
    ClosePresentation closePresentation_;
};

Task<bool> MeetingRecordingSavePromptRegistry::request(Presentation present) {
    if (isAdmissionSealed_) {
        co_return true;
    }
    const UUID id = UUID::random();
    Task<bool> answered = activeAwaiters_.emplace(id, std::make_shared<Awaiter>()).first->second->wait(std::move(present));
    const bool save = co_await answered;
    activeAwaiters_.erase(id);
    co_return save;
}

void MeetingRecordingSavePromptRegistry::sealForApplicationTermination() {
    isAdmissionSealed_ = true;
    const auto open = std::exchange(activeAwaiters_, {});
    for (const auto& [id, awaiter] : open) {
        awaiter->resolve(true, true);
    }
}

}  // namespace tandrel
