#include "TandrelApp/LocalAPI/LocalAPIDocumentation.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Foundation/CanonicalJSON.hpp"

namespace tandrel {

namespace {

std::string baseAddress(int port) { return "http://127.0.0.1:" + std::to_string(port); }

nlohmann::json queryParameter(const std::string& name, const std::string& type) {
    return {{"name", name}, {"in", "query"}, {"required", false}, {"schema", {{"type", type}}}};
}

}  // namespace

const std::vector<LocalAPIEndpointDoc>& LocalAPIServer::documentedEndpoints() {
    static const std::vector<LocalAPIEndpointDoc> endpoints = {
        {"GET", "/v1/health", false, "Library readiness — 200 only when the local database is available; otherwise 503", std::nullopt},
        {"GET", "/v1/events", true,
         "Server-sent events stream: hello on connect, then data_changed, recording_started {meeting_id,title,started_at}, "
         "recording_stopped {meeting_id,title?,discarded}, notes_ready {meeting_id,title}, and speakers_identified "
         "{meeting_id,speaker_count,named} pushes (keep the connection open; frames are `event:`/`data:` pairs)",
         std::nullopt},
        {"GET", "/llms.txt", false, "Agent-readable API guide", std::nullopt},
        {"GET", "/v1/openapi.json", false, "OpenAPI 3.1 spec", std::nullopt},
        {"GET", "/v1/meetings", true, "Recent meetings — paginated, X-Total-Count header carries the total",
         "query: limit (1–500), offset (default 0), folder_id"},
        {"GET", "/v1/meetings/{id}", true, "Full meeting detail incl. notes and transcript", std::nullopt},
        {"GET", "/v1/meetings/{id}/transcript", true, "Raw transcript, plus cleaned transcript when present", std::nullopt},
        {"GET", "/v1/meetings/{id}/notes", true, "AI notes and manual notes only", std::nullopt},
        {"PATCH", "/v1/meetings/{id}", true,
         "Rename a saved meeting — the API's only write on stored data (needs Allow control)",
         "query: title — new title (required, non-empty)"},
        {"GET", "/v1/dictations", true, "Recent dictations — paginated, X-Total-Count header carries the total",
         "query: limit (1–500), offset (default 0)"},
        {"GET", "/v1/search", true, "Full-text search across meetings and dictations; snippets show match context",
         "query: q (required), type (all|meetings|dictations, default all), limit (1–100, per type)"},
        {"GET", "/v1/folders", true, "Meeting folders with meeting counts, in sidebar (creation) order", std::nullopt},
        {"GET", "/v1/stats", true, "Aggregate dictation and meeting stats", std::nullopt},
        {"GET", "/v1/recording/status", true, "Current recording state", std::nullopt},
        {"POST", "/v1/recording/start", true, "Start a meeting recording",
         "query: title — optional recording title; wait=true (or 1) — return once the recording is live (15 s max), "
         "adding \"ready\" to the body"},
        {"POST", "/v1/recording/stop", true, "Stop the active meeting recording", std::nullopt},
        {"PATCH", "/v1/recording/current", true, "Rename the active recording",
         "query: title — new title (required, non-empty)"},
        {"POST", "/v1/transcribe", true,
         "Start an async transcription job for a local audio file; returns the job (status running) — poll GET "
         "/v1/transcribe/{job_id} or watch /v1/events for transcribe_completed {job_id,meeting_id,title} / "
         "transcribe_failed {job_id,error} (needs Allow control; 409 while a recording or import is active)",
         "query: path — absolute path to an audio file on this computer (m4a, mp4, wav, mp3)"},
        {"GET", "/v1/transcribe/{job_id}", true,
         "Transcription job status: running | completed | failed; completed jobs carry the persisted meeting_id (needs "
         "Allow control)",
         std::nullopt},
        {"GET", "/v1/models", true, "List downloaded local models (needs Serve models)", std::nullopt},
        {"POST", "/v1/chat/completions", true,
         "OpenAI-compatible chat completion run on the built-in local model (needs Serve models)",
         "body: JSON { model?, messages: [{role, content}] }"},
    };
    return endpoints;
}

std::string LocalAPIServer::llmsText(int port) {
    const std::string base = baseAddress(port);
    const Limits limits;
    const auto seconds = [](std::chrono::milliseconds duration) {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
    };
    const std::string portText = std::to_string(port);
    std::vector<std::string> lines = {
        "# Velloro Local API",
        "",
        "## What this is",
        "Velloro is a local-first Linux dictation and meeting-transcription app.",
        "This API is served by the app itself at " + base + " — localhost-only, never",
        "reachable from the network. It exposes recorded meetings, dictations, folders,",
        "stats, and (when enabled) start/stop/rename control of meeting recording.",
        "",
        "## Authentication",
        "Every endpoint except /v1/health, /llms.txt, and /v1/openapi.json requires:",
        "",
        "    Authorization: Bearer <token>",
        "",
        "A human can read the token from the desktop keyring with:",
        "",
        "    secret-tool lookup service com.halvix.velloro.secure-credentials account local-api-token",
        "",
        "The token is never included in this guide.",
        "",
        "## Readiness",
        "GET /v1/health returns 200 only after Velloro has verified its local library.",
        "It returns 503 while the database is unavailable. During recovery, this guide",
        "and /v1/openapi.json remain readable, but every data, model, and control route",
        "returns 503 without invoking its handler.",
        "",
        "## Limits",
        "Only requests for this machine's own names are served: the Host header must be",
        "127.0.0.1:" + portText + ", localhost:" + portText + " or [::1]:" + portText + " (421 otherwise), and a",
        "request with an Origin header other than http:// with one of those gets 403.",
        "Send the request head within " + seconds(limits.headTimeout) + " of connecting. At most " +
            std::to_string(limits.maxPendingConnections) + " connections that have",
        "not yet sent a head with the bearer token are kept; a newer one pushes out the",
        "oldest idle one, which gets 503 with Retry-After: 1. Requests and event streams",
        "with the token share " + std::to_string(limits.maxConnections) +
            " slots; beyond that the answer is 503 with Retry-After: 1.",
        "The event stream sends a comment line every " + seconds(limits.heartbeatInterval) +
            "; a subscriber that stops",
        "reading is disconnected. Paths, query values and JSON text must be UTF-8 (400",
        "otherwise).",
        "",
        "## Quickstart",
        "curl " + base + "/v1/health",
        "curl -H 'Authorization: Bearer <token>' '" + base + "/v1/meetings?limit=5'",
        "curl -X POST -H 'Authorization: Bearer <token>' '" + base + "/v1/recording/start?title=Quick%20note'",
        "",
        "## Endpoints",
    };
    for (const LocalAPIEndpointDoc& endpoint : documentedEndpoints()) {
        std::string line = endpoint.method + " " + endpoint.path + " — " + endpoint.summary;
        if (endpoint.params) {
            line += " (" + *endpoint.params + ")";
        }
        if (!endpoint.requiresAuth) {
            line += " [no auth]";
        }
        lines.push_back(std::move(line));
    }
    const std::vector<std::string> tail = {
        "",
        "## Pagination and folders",
        "GET /v1/meetings and GET /v1/dictations accept ?limit= and ?offset= and return",
        "an X-Total-Count response header with the total matching rows (ignoring",
        "limit/offset), so you can page through the full history. GET /v1/folders",
        "lists meeting folders with their meeting counts; pass ?folder_id= to",
        "/v1/meetings to filter by folder.",
        "",
        "## Control semantics",
        "GET /v1/recording/status returns the live recording state.",
        "POST /v1/recording/start starts a meeting recording; the optional ?title=",
        "query names the meeting. Starting while a recording is active or starting",
        "returns 409 with the current state under \"status\".",
        "POST /v1/recording/stop stops the active recording; stopping while nothing",
        "is recording returns 409.",
        "POST /v1/recording/start?wait=true (also wait=1) returns only once the",
        "recording is actually live (or after 15 s), adding \"ready\": true/false to",
        "the response body alongside the usual keys.",
        "PATCH /v1/recording/current?title=... renames the active recording — the same",
        "live-title edit a user makes in the app. Missing/empty title returns 400;",
        "renaming while nothing is recording returns 409.",
        "All control routes return 403 {\"error\": \"control disabled\"} when the",
        "\"Allow control\" toggle in Settings → API is off, and 503 when the recorder",
        "is not available.",
        "",
        "## Deliberate omissions",
        "There are no DELETE endpoints, by design: this API creates work and reads",
        "history, it never destroys it. Deleting meetings, dictations, or folders",
        "stays in the app UI, where a human confirms it.",
        "",
        "## Conventions",
        "Responses are JSON with snake_case keys. Timestamps are ISO8601 strings.",
        "Errors look like {\"error\": \"...\"}.",
        "",
    };
    lines.insert(lines.end(), tail.begin(), tail.end());
    std::string text;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        text += (index == 0 ? "" : "\n") + lines[index];
    }
    return text;
}

std::string LocalAPIServer::openAPIJSON(int port) {
    nlohmann::json paths = nlohmann::json::object();
    for (const LocalAPIEndpointDoc& endpoint : documentedEndpoints()) {
        nlohmann::json operation = {{"summary", endpoint.summary}};
        if (endpoint.requiresAuth) {
            operation["security"] = nlohmann::json::array({{{"bearerAuth", nlohmann::json::array()}}});
        }
        nlohmann::json parameters = nlohmann::json::array();
        if (endpoint.path.find("{id}") != std::string::npos) {
            parameters.push_back({{"name", "id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "integer"}}}});
        }
        if (endpoint.path.find("{job_id}") != std::string::npos) {
            parameters.push_back({{"name", "job_id"}, {"in", "path"}, {"required", true}, {"schema", {{"type", "string"}}}});
        }
        if (endpoint.params) {
            const std::pair<const char*, const char*> words[] = {
                {"limit", "integer"}, {"offset", "integer"}, {"folder_id", "integer"}, {"title", "string"}, {"wait", "boolean"}};
            for (const auto& [word, type] : words) {
                if (endpoint.params->find(word) != std::string::npos) {
                    parameters.push_back(queryParameter(word, type));
                }
            }
            if (endpoint.params->find("q (required)") != std::string::npos) {
                nlohmann::json q = queryParameter("q", "string");
                q["required"] = true;
                parameters.push_back(std::move(q));
                parameters.push_back(queryParameter("type", "string"));
            }
        }
        if (!parameters.empty()) {
            operation["parameters"] = std::move(parameters);
        }
        if (endpoint.method == "GET" && (endpoint.path == "/v1/meetings" || endpoint.path == "/v1/dictations")) {
            operation["responses"] = {
                {"200",
                 {{"description", "OK"},
                  {"headers",
                   {{"X-Total-Count",
                     {{"description", "Total matching rows, ignoring limit/offset"}, {"schema", {{"type", "integer"}}}}}}}}}};
        }
        std::string method = endpoint.method;
        for (char& character : method) {
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        }
        paths[endpoint.path][method] = std::move(operation);
    }
    const nlohmann::json document = {
        {"openapi", "3.1.0"},
        {"info", {{"title", "Velloro Local API"}, {"version", "1"}}},
        {"servers", nlohmann::json::array({{{"url", baseAddress(port)}}})},
        {"components", {{"securitySchemes", {{"bearerAuth", {{"type", "http"}, {"scheme", "bearer"}}}}}}},
        {"paths", std::move(paths)},
    };
    try {
        return canonicalJSON(document);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::vector<LocalAPICurlExample> LocalAPIServer::curlExamples(int port, const std::string& token) {
    const std::string base = baseAddress(port);
    const std::string auth = "curl -H 'Authorization: Bearer " + (token.empty() ? std::string("<token>") : token) + "' ";
    return {
        {"Check the library-backed API is ready", "curl " + base + "/v1/health"},
        {"Read the API guide", "curl " + base + "/llms.txt"},
        {"List the 5 most recent meetings", auth + "'" + base + "/v1/meetings?limit=5'"},
        {"List folders with meeting counts", auth + base + "/v1/folders"},
        {"Fetch one meeting's transcript", auth + base + "/v1/meetings/1/transcript"},
        {"Search everything for a phrase", auth + "'" + base + "/v1/search?q=roadmap'"},
        {"Fetch usage stats", auth + base + "/v1/stats"},
    };
}

}  // namespace tandrel
