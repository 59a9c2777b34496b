// The dispatcher, the library read routes and the meeting update route of the local API.
#include <exception>

#include "TandrelApp/AppShell/DatabaseAvailabilityFailureClassifier.hpp"
#include "TandrelApp/LocalAPI/LocalAPIFoldedLike.hpp"
#include "TandrelApp/LocalAPI/LocalAPIRequestParsing.hpp"
#include "TandrelApp/LocalAPI/LocalAPIResponseBodies.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel {

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = path.find('/', start);
        const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return parts;
}

const std::optional<std::string>* queryItem(const LocalAPIQueryItems& query, std::string_view name) {
    for (const auto& [itemName, value] : query) {
        if (itemName == name) {
            return &value;
        }
    }
    return nullptr;
}

// The first item's value trimmed; no item or no value counts as empty.
std::string trimmedQueryValue(const LocalAPIQueryItems& query, std::string_view name) {
    const std::optional<std::string>* value = queryItem(query, name);
    return value && *value ? trimmedWhitespace(**value) : std::string();
}

// The documented route a GET library path belongs to, for the log line of a failure.
StaticText libraryRouteName(const std::string& path) {
    const std::vector<std::string> parts = components(path);
    if (parts.size() < 2 || parts[0] != "v1") {
        return "GET (unknown)";
    }
    if (parts.size() == 2) {
        if (parts[1] == "meetings") {
            return "GET /v1/meetings";
        }
        if (parts[1] == "dictations") {
            return "GET /v1/dictations";
        }
        if (parts[1] == "search") {
            return "GET /v1/search";
        }
        if (parts[1] == "folders") {
            return "GET /v1/folders";
        }
        if (parts[1] == "stats") {
            return "GET /v1/stats";
        }
    }
    if (parts[1] == "meetings" && parts.size() == 3) {
        return "GET /v1/meetings/{id}";
    }
    if (parts[1] == "meetings" && parts.size() == 4 && parts[3] == "transcript") {
        return "GET /v1/meetings/{id}/transcript";
    }
    if (parts[1] == "meetings" && parts.size() == 4 && parts[3] == "notes") {
        return "GET /v1/meetings/{id}/notes";
    }
    return "GET (unknown)";
}

}  // namespace

std::string localAPITrimmedQueryValue(const LocalAPIQueryItems& query, std::string_view name) {
    return trimmedQueryValue(query, name);
}

const std::optional<std::string>* localAPIQueryItem(const LocalAPIQueryItems& query, std::string_view name) {
    return queryItem(query, name);
}

Task<LocalAPIRoutedResponse> LocalAPIServer::routedResponse(std::string head, std::string body,
                                                            LocalAPIRequestRoutingContext routing) {
    const std::optional<LocalAPIParsedHead> parsed = parseLocalAPIHead(head);
    if (!parsed) {
        co_return LocalAPIRoutedResponse{httpResponse(400, "text/plain", "Bad request"), false};
    }
    if (!isValidLocalAPIRequestText(*parsed)) {
        co_return LocalAPIRoutedResponse{LocalAPIServer::errorResponse(400, "request text is not valid UTF-8"), false};
    }
    const std::string& method = parsed->method;
    const std::string& path = parsed->path;
    const auto leaseValid = [&] { return routing.databaseLease && isDatabaseReadinessLeaseValid(*routing.databaseLease); };
    // Every answer made under a lease is checked once more before it leaves the dispatcher.
    const auto checked = [&](std::string answer) {
        return LocalAPIRoutedResponse{leaseValid() ? std::move(answer) : LocalAPIServer::databaseUnavailableResponse(), false};
    };

    if (path == "/v1/health") {
        co_return LocalAPIRoutedResponse{
            leaseValid() ? jsonResponse(200, {{"status", "ok"}, {"app", "tandrel"}})
                         : jsonResponse(503, {{"status", "unavailable"}, {"reason", "database_unavailable"}}),
            false};
    }
    if (path == "/llms.txt") {
        co_return LocalAPIRoutedResponse{httpResponse(200, "text/plain", llmsText(currentPort())),
                                         false};
    }
    if (path == "/v1/openapi.json") {
        co_return LocalAPIRoutedResponse{
            httpResponse(200, "application/json", openAPIJSON(currentPort())), false};
    }
    if (!routing.databaseLease) {
        co_return LocalAPIRoutedResponse{LocalAPIServer::databaseUnavailableResponse(), false};
    }
    const LocalAPIDatabaseReadinessLease lease = *routing.databaseLease;
    if (!isAuthorized(parsed->headers, routing.token)) {
        co_return checked(LocalAPIServer::errorResponse(401, "missing or invalid bearer token"));
    }
    if (!leaseValid()) {
        co_return LocalAPIRoutedResponse{LocalAPIServer::databaseUnavailableResponse(), false};
    }
    if (method == "GET" && path == "/v1/events") {
        const bool open = queue_.sync([&] { return isLeaseValidLocked(lease); });
        co_return open ? LocalAPIRoutedResponse{sseResponse(), true} : LocalAPIRoutedResponse{LocalAPIServer::databaseUnavailableResponse(), false};
    }
    if (path.starts_with("/v1/recording/")) {
        co_return checked(co_await respondToControl(method, path, parsed->query, routing.controlEnabled, lease));
    }
    if (path == "/v1/models" || path == "/v1/chat/completions") {
        co_return checked(co_await respondToModelServe(method, path, std::move(body), routing.serveModelsEnabled, lease));
    }
    if (path == "/v1/transcribe" || path.starts_with("/v1/transcribe/")) {
        co_return checked(co_await respondToTranscribe(method, path, parsed->query, routing.controlEnabled, lease));
    }
    if (method == "PATCH") {
        co_return checked(co_await respondToPatch(path, parsed->query, routing.controlEnabled, lease));
    }
    if (method != "GET") {
        co_return checked(LocalAPIServer::errorResponse(405, "method not allowed"));
    }
    co_return checked(getLibraryRoute(path, parsed->query, lease));
}

std::string LocalAPIServer::storeAnswer(const LocalAPIDatabaseReadinessLease& lease, DatabaseFailureContext context,
                                        StaticText failureEvent, StaticText route,
                                        const std::function<std::string()>& work) {
    // The query runs here, on the request's task, never on the network queue: a slow search holds
    // up its own request only. An answer that a readiness change overtook meanwhile is refused by the
    // checks after the dispatcher and at delivery.
    if (!isDatabaseReadinessLeaseValid(lease)) {
        return LocalAPIServer::databaseUnavailableResponse();
    }
    std::exception_ptr failure;
    std::optional<std::string> answer;
    try {
        answer = work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        return *answer;
    }
    Log::localAPI().publicError(failureEvent, {LogPublicField::constant("route", route)});
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(failure, context)) {
        reportDatabaseFailure(*reason);
        return LocalAPIServer::databaseUnavailableResponse();
    }
    return isDatabaseReadinessLeaseValid(lease) ? LocalAPIServer::errorResponse(500, "internal error") : LocalAPIServer::databaseUnavailableResponse();
}

std::string LocalAPIServer::getLibraryRoute(const std::string& path, const LocalAPIQueryItems& query,
                                            const LocalAPIDatabaseReadinessLease& lease) {
    return storeAnswer(lease, DatabaseFailureContext::read, "request_failed", libraryRouteName(path),
                       [&] { return routeAuthorizedGET(path, query); });
}

std::string LocalAPIServer::routeAuthorizedGET(const std::string& path, const LocalAPIQueryItems& query) {
    const std::vector<std::string> parts = components(path);
    if (parts.empty() || parts.front() != "v1") {
        return LocalAPIServer::errorResponse(404, "unknown path");
    }
    const std::vector<std::string> rest(parts.begin() + 1, parts.end());
    const auto only = [&](std::string_view name) { return rest.size() == 1 && rest.front() == name; };

    if (only("meetings")) {
        const std::int64_t limit = intValue(query, "limit", 50, 500);
        const std::int64_t offset = nonNegativeIntValue(query, "offset");
        const std::optional<std::int64_t> folderID = int64Value(query, "folder_id");
        nlohmann::json rows = nlohmann::json::array();
        for (const MeetingRecord& meeting : store_->recentMeetings(limit, folderID, offset)) {
            rows.push_back(meetingSummaryJSON(meeting));
        }
        const MeetingCounts counts = store_->meetingCounts();
        std::int64_t total = counts.total;
        if (folderID) {
            const auto entry = counts.byFolder.find(*folderID);
            total = entry == counts.byFolder.end() ? 0 : entry->second;
        }
        return encodedResponse(rows, 200, {{"X-Total-Count", std::to_string(total)}});
    }
    if (rest.size() >= 2 && rest[0] == "meetings") {
        if (const std::optional<std::int64_t> id = parseLocalAPIInteger(rest[1])) {
            const std::optional<MeetingRecord> meeting = store_->meeting(*id);
            if (!meeting) {
                return LocalAPIServer::errorResponse(404, "meeting not found");
            }
            if (rest.size() == 2) {
                return encodedResponse(meetingDetailJSON(*meeting), 200);
            }
            if (rest.size() == 3 && rest[2] == "transcript") {
                return encodedResponse({{"id", meeting->id},
                                        {"transcript", meeting->rawTranscript},
                                        {"cleaned_transcript", meeting->cleanedTranscript
                                                                   ? nlohmann::json(*meeting->cleanedTranscript)
                                                                   : nlohmann::json(nullptr)}},
                                       200);
            }
            if (rest.size() == 3 && rest[2] == "notes") {
                return encodedResponse(
                    {{"id", meeting->id}, {"notes", meeting->formattedNotes}, {"manual_notes", meeting->manualNotes}},
                    200);
            }
            return LocalAPIServer::errorResponse(404, "unknown path");
        }
    }
    if (only("dictations")) {
        const std::int64_t limit = intValue(query, "limit", 50, 500);
        const std::int64_t offset = nonNegativeIntValue(query, "offset");
        nlohmann::json rows = nlohmann::json::array();
        for (const DictationRecord& dictation : store_->recentDictations(limit, offset, std::nullopt, std::nullopt)) {
            rows.push_back(dictationJSON(dictation));
        }
        return encodedResponse(rows, 200, {{"X-Total-Count", std::to_string(store_->dictationCount())}});
    }
    if (only("search")) {
        const std::string q = trimmedQueryValue(query, "q");
        if (q.empty()) {
            return LocalAPIServer::errorResponse(400, "q required");
        }
        const std::optional<std::string>* typeItem = queryItem(query, "type");
        const std::string type = typeItem && *typeItem ? **typeItem : "all";
        if (type != "all" && type != "meetings" && type != "dictations") {
            return LocalAPIServer::errorResponse(400, "type must be all, meetings, or dictations");
        }
        const std::int64_t limit = intValue(query, "limit", 20, 100);
        nlohmann::json results = nlohmann::json::array();
        bool truncated = false;
        // A full page of either kind may have left matches out.
        const auto searchWith = [&](auto search) {
            const auto records = store_->withDatabase([&](sqlite3* db) {
                installLocalAPIFoldedLike(db);
                return search(db);
            });
            for (const auto& record : records) {
                results.push_back(searchResultJSON(record, q));
            }
            truncated = truncated || static_cast<std::int64_t>(records.size()) == limit;
        };
        if (type != "dictations") {
            searchWith([&](sqlite3* db) { return DictationStore::searchMeetings(q, limit, db); });
        }
        if (type != "meetings") {
            searchWith([&](sqlite3* db) { return DictationStore::searchDictations(q, limit, db); });
        }
        return encodedResponse({{"query", q}, {"type", type}, {"truncated", truncated}, {"results", results}}, 200);
    }
    if (only("folders")) {
        const MeetingCounts counts = store_->meetingCounts();
        nlohmann::json rows = nlohmann::json::array();
        for (const MeetingFolder& folder : store_->listFolders()) {
            const auto entry = counts.byFolder.find(folder.id);
            rows.push_back({{"id", folder.id},
                            {"name", folder.name},
                            {"meeting_count", entry == counts.byFolder.end() ? 0 : entry->second}});
        }
        return encodedResponse(rows, 200);
    }
    if (only("stats")) {
        const DictationStats dictations = store_->dictationStats();
        const MeetingStats meetings = store_->meetingStats();
        return encodedResponse({{"dictations",
                                 {{"total_words", dictations.totalWords},
                                  {"total_sessions", dictations.totalSessions},
                                  {"average_words_per_session", dictations.averageWordsPerSession},
                                  {"average_wpm", dictations.averageWPM},
                                  {"current_streak_days", dictations.currentStreakDays},
                                  {"longest_streak_days", dictations.longestStreakDays}}},
                                {"meetings",
                                 {{"total_words", meetings.totalWords},
                                  {"total_meetings", meetings.totalMeetings},
                                  {"average_wpm", meetings.averageWPM}}}},
                               200);
    }
    return LocalAPIServer::errorResponse(404, "unknown path");
}

Task<std::string> LocalAPIServer::respondToPatch(std::string path, LocalAPIQueryItems query, bool controlEnabled,
                                                 LocalAPIDatabaseReadinessLease lease) {
    const std::vector<std::string> parts = components(path);
    const std::optional<std::int64_t> id =
        parts.size() == 3 && parts[0] == "v1" && parts[1] == "meetings" ? parseLocalAPIInteger(parts[2]) : std::nullopt;
    if (!id) {
        co_return LocalAPIServer::errorResponse(404, "unknown path");
    }
    if (!controlEnabled) {
        co_return LocalAPIServer::errorResponse(403, "control disabled");
    }
    const std::string title = trimmedQueryValue(query, "title");
    if (title.empty()) {
        co_return LocalAPIServer::errorResponse(400, "title required");
    }
    const std::optional<LocalAPIMeetingRenameHandler> handler = currentMeetingRenameHandler();
    if (!handler) {
        co_return renameThroughStore(*id, title, lease);
    }
    switch (co_await (*handler)(*id, title, lease)) {
        case LocalAPIMeetingRenameResult::renamed:
            AppNotifications::postDataDidChange();
            co_return encodedResponse({{"ok", true}, {"id", *id}, {"title", title}}, 200);
        case LocalAPIMeetingRenameResult::notFound: co_return LocalAPIServer::errorResponse(404, "meeting not found");
        case LocalAPIMeetingRenameResult::unavailable: co_return LocalAPIServer::databaseUnavailableResponse();
        case LocalAPIMeetingRenameResult::failed: break;
    }
    co_return LocalAPIServer::errorResponse(500, "internal error");
}

std::string LocalAPIServer::renameThroughStore(std::int64_t id, const std::string& title,
                                               const LocalAPIDatabaseReadinessLease& lease) {
    return storeAnswer(lease, DatabaseFailureContext::write, "rename_failed", "PATCH /v1/meetings/{id}", [&] {
        const std::optional<MeetingRecord> meeting = store_->meeting(id);
        if (!meeting) {
            return LocalAPIServer::errorResponse(404, "meeting not found");
        }
        store_->updateMeetingTitle(meeting->id, title);
        AppNotifications::postDataDidChange();
        return encodedResponse({{"ok", true}, {"id", id}, {"title", title}}, 200);
    });
}

}  // namespace tandrel
