#include <exception>

#include "TandrelApp/Application/AppController.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

constexpr const char* unavailableWhileQuitting = "ChatGPT is unavailable while Velloro is quitting.";

std::string descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "ChatGPT sign-in failed.";
    }
}

}  // namespace

Task<std::optional<std::string>> AppController::signInWithChatGPT()
{
    if (appState_.isTerminationAdmissionSealed()) {
        syncAppState();
        co_return unavailableWhileQuitting;
    }
    std::exception_ptr failure;
    try {
        co_await chatGPTAuth_->signIn();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("chatgpt_sign_in_failed");
        syncAppState();
        co_return descriptionOf(failure);
    }
    std::optional<std::string> result;
    if (appState_.isTerminationAdmissionSealed()) {
        result = "ChatGPT connection completed while Velloro was quitting.";
    } else {
        // A failed save is reported by the write path itself.
        selectMeetingSummaryBackend(MeetingSummaryBackendOption::resolve("chatgpt"));
    }
    syncAppState();
    co_return result;
}

Task<std::optional<std::string>> AppController::signOutChatGPT()
{
    if (appState_.isTerminationAdmissionSealed()) {
        co_return unavailableWhileQuitting;
    }
    std::exception_ptr failure;
    try {
        co_await chatGPTAuth_->signOut();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("chatgpt_sign_out_failed");
        syncAppState();
        co_return descriptionOf(failure);
    }
    if (config_.meetingSummaryBackend == "chatgpt") {
        selectMeetingSummaryBackend(MeetingSummaryBackendOption::resolve("openai"));
    }
    syncAppState();
    co_return std::nullopt;
}

}  // namespace tandrel
