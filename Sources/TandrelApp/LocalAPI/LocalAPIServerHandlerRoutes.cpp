// The routes that act through the application's handlers: recording control, transcription jobs,
// models and chat.
#include <chrono>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelApp/LocalAPI/LocalAPIResponseBodies.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"
#include "TandrelCore/Foundation/Overloaded.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

using namespace std::chrono_literals;

constexpr auto liveRecordingWait = 15s;
constexpr auto liveRecordingPoll = 200ms;

// The answer when a body could not be encoded.
std::string encodeFailure(LocalAPIServer& server, const LocalAPIDatabaseReadinessLease& lease, StaticText event) {
    Log::localAPI().publicError(event);
    return server.isDatabaseReadinessLeaseValid(lease) ? LocalAPIServer::errorResponse(500, "internal error") : LocalAPIServer::databaseUnavailableResponse();
}

}  // namespace

Task<std::string> LocalAPIServer::respondToControl(std::string method, std::string path, LocalAPIQueryItems query,
                                                   bool controlEnabled, LocalAPIDatabaseReadinessLease lease) {
    static const std::map<std::string, std::string> routes = {{"/v1/recording/status", "GET"},
                                                              {"/v1/recording/start", "POST"},
                                                              {"/v1/recording/stop", "POST"},
                                                              {"/v1/recording/current", "PATCH"}};
    const auto route = routes.find(path);
    if (route == routes.end()) {
        co_return LocalAPIServer::errorResponse(404, "unknown path");
    }
    if (route->second != method) {
        co_return LocalAPIServer::errorResponse(405, "method not allowed");
    }
    if (!controlEnabled) {
        co_return LocalAPIServer::errorResponse(403, "control disabled");
    }
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    const std::optional<LocalAPIControlHandler> handler = currentControlHandler();
    if (!handler) {
        co_return LocalAPIServer::errorResponse(503, "recorder not available");
    }
    try {
        if (path == "/v1/recording/status") {
            const LocalAPIRecordingStatus status = co_await handler->status(lease);
            if (!isDatabaseReadinessLeaseValid(lease)) {
                co_return LocalAPIServer::databaseUnavailableResponse();
            }
            co_return encodedResponse(toJSON(status), 200);
        }
        if (path == "/v1/recording/stop") {
            LocalAPIControlResult result = co_await handler->stopRecording(lease);
            if (!isDatabaseReadinessLeaseValid(lease)) {
                co_return LocalAPIServer::databaseUnavailableResponse();
            }
            co_return co_await controlResultResponse(std::move(result), *handler, lease);
        }
        if (path == "/v1/recording/current") {
            const std::string title = localAPITrimmedQueryValue(query, "title");
            if (title.empty()) {
                co_return LocalAPIServer::errorResponse(400, "title required");
            }
            LocalAPIControlResult result = co_await handler->renameRecording(title, lease);
            if (!isDatabaseReadinessLeaseValid(lease)) {
                co_return LocalAPIServer::databaseUnavailableResponse();
            }
            co_return co_await controlResultResponse(std::move(result), *handler, lease);
        }
        const std::optional<std::string>* titleItem = localAPIQueryItem(query, "title");
        const std::optional<std::string> title = titleItem ? *titleItem : std::nullopt;
        const std::optional<std::string>* waitItem = localAPIQueryItem(query, "wait");
        const bool wait = waitItem && *waitItem && (**waitItem == "true" || **waitItem == "1");
        LocalAPIControlResult result = co_await handler->startRecording(title, lease);
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        if (!wait || !std::holds_alternative<LocalAPIControlResult::Ok>(result.value)) {
            co_return co_await controlResultResponse(std::move(result), *handler, lease);
        }
        co_return co_await waitForLiveRecording(*handler, lease);
    } catch (const nlohmann::json::exception&) {
        co_return encodeFailure(*this, lease, "control_request_failed");
    }
}

Task<std::string> LocalAPIServer::waitForLiveRecording(LocalAPIControlHandler handler,
                                                       LocalAPIDatabaseReadinessLease lease) {
    const auto deadline = clock_.monotonicNow() + liveRecordingWait;
    while (true) {
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        const LocalAPIRecordingStatus status = co_await handler.status(lease);
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        const bool ready = status.isRecording && !status.isStarting;
        if (ready || clock_.monotonicNow() >= deadline) {
            co_return encodedResponse({{"ok", true}, {"ready", ready}, {"status", toJSON(status)}}, 200);
        }
        try {
            co_await sleep(clock_, liveRecordingPoll);
        } catch (const CancellationError&) {
            // The request was cancelled (the server stopped, its settings changed or the
            // application quits): the wait ends here instead of polling the application on.
            co_return encodedResponse({{"ok", true}, {"ready", false}, {"status", toJSON(status)}}, 200);
        }
    }
}

Task<std::string> LocalAPIServer::controlResultResponse(LocalAPIControlResult result, LocalAPIControlHandler handler,
                                                        LocalAPIDatabaseReadinessLease lease) {
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    if (const auto* ok = std::get_if<LocalAPIControlResult::Ok>(&result.value)) {
        co_return encodedResponse({{"ok", true}, {"status", toJSON(ok->status)}}, 200);
    }
    if (const auto* conflict = std::get_if<LocalAPIControlResult::Conflict>(&result.value)) {
        const LocalAPIRecordingStatus status = co_await handler.status(lease);
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        co_return encodedResponse({{"error", conflict->message}, {"status", toJSON(status)}}, 409);
    }
    if (const auto* unavailable = std::get_if<LocalAPIControlResult::Unavailable>(&result.value)) {
        co_return encodedResponse({{"error", unavailable->message}, {"reason", unavailable->reason}}, 503);
    }
    co_return encodedResponse({{"error", std::get<LocalAPIControlResult::Failed>(result.value).message}}, 500);
}

Task<std::string> LocalAPIServer::respondToTranscribe(std::string method, std::string path, LocalAPIQueryItems query,
                                                      bool controlEnabled, LocalAPIDatabaseReadinessLease lease) {
    const bool isStart = path == "/v1/transcribe";
    const std::string jobID = isStart ? std::string() : path.substr(std::string_view("/v1/transcribe/").size());
    if (method != (isStart ? "POST" : "GET")) {
        co_return LocalAPIServer::errorResponse(405, "method not allowed");
    }
    if (!isStart && (jobID.empty() || jobID.find('/') != std::string::npos)) {
        co_return LocalAPIServer::errorResponse(404, "unknown path");
    }
    if (!controlEnabled) {
        co_return LocalAPIServer::errorResponse(403, "control disabled");
    }
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    const std::optional<LocalAPITranscribeHandler> handler = currentTranscribeHandler();
    if (!handler) {
        co_return LocalAPIServer::errorResponse(503, "recorder not available");
    }
    try {
        if (!isStart) {
            const std::optional<LocalAPITranscribeJob> job = co_await handler->job(jobID, lease);
            if (!isDatabaseReadinessLeaseValid(lease)) {
                co_return LocalAPIServer::databaseUnavailableResponse();
            }
            co_return job ? encodedResponse(toJSON(*job), 200) : LocalAPIServer::errorResponse(404, "unknown job");
        }
        const std::string filePath = localAPITrimmedQueryValue(query, "path");
        if (filePath.empty()) {
            co_return LocalAPIServer::errorResponse(400, "path required");
        }
        const LocalAPITranscribeStartResult result = co_await handler->start(filePath, lease);
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        co_return std::visit(
            Overloaded{
                [](const LocalAPITranscribeStartResult::Ok& ok) { return encodedResponse(toJSON(ok.job), 200); },
                [](const LocalAPITranscribeStartResult::Conflict& conflict) {
                    return encodedResponse({{"error", conflict.message}}, 409);
                },
                [](const LocalAPITranscribeStartResult::Invalid& invalid) {
                    return encodedResponse({{"error", invalid.message}}, 400);
                },
                [](const LocalAPITranscribeStartResult::Failed& failed) {
                    return encodedResponse({{"error", failed.message}}, 500);
                },
            },
            result.value);
    } catch (const nlohmann::json::exception&) {
        co_return encodeFailure(*this, lease, "transcribe_request_failed");
    }
}

std::optional<LocalAPIServer::ChatRequest> LocalAPIServer::parseChatRequest(std::string_view body) {
    const nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return std::nullopt;
    }
    const auto messages = request.find("messages");
    if (messages == request.end() || !messages->is_array() || messages->empty()) {
        return std::nullopt;
    }
    std::vector<std::string> systemParts;
    std::vector<std::string> userParts;
    for (const nlohmann::json& message : *messages) {
        if (!message.is_object()) {
            return std::nullopt;
        }
        const auto content = message.find("content");
        if (content == message.end() || !content->is_string()) {
            continue;
        }
        const auto role = message.find("role");
        const std::string roleName = role != message.end() && role->is_string() ? asciiLowercased(role->get<std::string>()) : "user";
        (roleName == "system" ? systemParts : userParts).push_back(content->get<std::string>());
    }
    const auto joined = [](const std::vector<std::string>& parts) {
        std::string text;
        for (std::size_t index = 0; index < parts.size(); ++index) {
            text += (index == 0 ? "" : "\n\n") + parts[index];
        }
        return text;
    };
    ChatRequest chat{joined(systemParts), trimmedWhitespace(joined(userParts)), std::nullopt};
    if (chat.user.empty()) {
        return std::nullopt;
    }
    if (const auto model = request.find("model"); model != request.end() && model->is_string()) {
        if (std::string trimmed = trimmedWhitespace(model->get<std::string>()); !trimmed.empty()) {
            chat.model = std::move(trimmed);
        }
    }
    return chat;
}

Task<std::string> LocalAPIServer::respondToModelServe(std::string method, std::string path, std::string body,
                                                      bool serveModels, LocalAPIDatabaseReadinessLease lease) {
    const bool isList = path == "/v1/models";
    if (method != (isList ? "GET" : "POST")) {
        co_return LocalAPIServer::errorResponse(405, "method not allowed");
    }
    if (!serveModels) {
        co_return LocalAPIServer::errorResponse(403, "model serving disabled");
    }
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    const std::optional<LocalAPIModelHandler> handler = currentModelHandler();
    if (!handler) {
        co_return LocalAPIServer::errorResponse(503, "local model not available");
    }
    if (isList) {
        const std::vector<LocalAPIServedModel> models = co_await handler->listModels(lease);
        if (!isDatabaseReadinessLeaseValid(lease)) {
            co_return LocalAPIServer::databaseUnavailableResponse();
        }
        try {
            co_return encodedResponse(modelsListJSON(models), 200);
        } catch (const nlohmann::json::exception&) {
            co_return LocalAPIServer::errorResponse(500, "encode failed");
        }
    }
    const std::optional<ChatRequest> chat = parseChatRequest(body);
    if (!chat) {
        co_return LocalAPIServer::errorResponse(400, "invalid request: expected JSON with a non-empty messages array");
    }
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    std::optional<std::string> answer;
    std::optional<std::string> failure;
    try {
        answer = co_await handler->chat(chat->system, chat->user, chat->model, lease);
    } catch (const LocalAPIModelError& error) {
        if (!isDatabaseReadinessLeaseValid(lease)) {
            failure = LocalAPIServer::databaseUnavailableResponse();
        } else {
            const int status = error.which() == LocalAPIModelError::Case::noModel       ? 400
                               : error.which() == LocalAPIModelError::Case::unavailable ? 503
                                                                                        : 500;
            failure = LocalAPIServer::errorResponse(status, error.description());
        }
    } catch (...) {
        failure = isDatabaseReadinessLeaseValid(lease) ? LocalAPIServer::errorResponse(500, "inference failed") : LocalAPIServer::databaseUnavailableResponse();
    }
    if (failure) {
        co_return *failure;
    }
    if (!isDatabaseReadinessLeaseValid(lease)) {
        co_return LocalAPIServer::databaseUnavailableResponse();
    }
    // A model can end its reply inside a multi-byte character; the answer stays valid JSON text.
    const std::string content = isValidUTF8(*answer) ? *answer : utf8String(icuString(*answer));
    try {
        co_return encodedResponse(chatCompletionJSON(chat->model.value_or("local"), content, currentSystemDate()), 200);
    } catch (const nlohmann::json::exception&) {
        co_return LocalAPIServer::errorResponse(500, "encode failed");
    }
}

}  // namespace tandrel
