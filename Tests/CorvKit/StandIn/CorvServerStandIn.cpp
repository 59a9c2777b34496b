// A knowledge-base server of our own for tests: the HTTP/JSON interface under "/v1" on the loopback
// address that "config.yaml" names, announced with "LISTENING host:port" on standard output, its
// data kept in "store.json" of the data folder. Each request is also reported on standard output as
// "REQUEST <method> <target>", before it is answered.
//
//   corv-server-stand-in run --data-dir DIR --config FILE [switches]
//     --no-announcement     serve without printing the LISTENING line
//     --exit-early CODE     exit with CODE before serving
//     --account-in-use      answer every authorisation with "auth.account_in_use"
//     --answer-delay-ms N   hold every /v1 answer back for N milliseconds

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct Options {
    std::filesystem::path dataDir;
    std::filesystem::path config;
    bool announce = true;
    std::optional<int> exitEarly;
    bool accountInUse = false;
    int answerDelayMs = 0;
};

[[noreturn]] void usage(const std::string& problem) {
    std::cerr << "corv-server-stand-in: " << problem << "\n";
    std::exit(64);
}

Options parseOptions(int argc, char** argv) {
    if (argc < 2 || std::string(argv[1]) != "run") {
        usage("expected the command \"run\"");
    }
    Options options;
    for (int index = 2; index < argc; ++index) {
        const std::string argument = argv[index];
        const auto value = [&]() -> std::string {
            if (index + 1 >= argc) {
                usage(argument + " needs a value");
            }
            return argv[++index];
        };
        if (argument == "--data-dir") {
            options.dataDir = value();
        } else if (argument == "--config") {
            options.config = value();
        } else if (argument == "--no-announcement") {
            options.announce = false;
        } else if (argument == "--exit-early") {
            options.exitEarly = std::stoi(value());
        } else if (argument == "--account-in-use") {
            options.accountInUse = true;
        } else if (argument == "--answer-delay-ms") {
            options.answerDelayMs = std::stoi(value());
        } else {
            usage("unknown argument " + argument);
        }
    }
    if (options.dataDir.empty() || options.config.empty()) {
        usage("--data-dir and --config are required");
    }
    return options;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// The "addr:" under "listen:" of the configuration file.
std::string listenAddress(const std::filesystem::path& config) {
    std::ifstream file(config);
    if (!file) {
        usage("cannot read " + config.string());
    }
    std::string line;
    bool inListen = false;
    while (std::getline(file, line)) {
        const bool indented = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        const std::string content = trimmed(line);
        if (!indented) {
            inListen = content == "listen:";
        } else if (inListen && content.rfind("addr:", 0) == 0) {
            return trimmed(content.substr(5));
        }
    }
    usage("no listen.addr in " + config.string());
}

json envelope(const std::string& code, const std::string& message, json details = nullptr) {
    json error = {{"code", code}, {"message", message}};
    if (!details.is_null()) {
        error["details"] = std::move(details);
    }
    return {{"error", std::move(error)}};
}

struct Refusal {
    int status;
    json body;
};

[[noreturn]] void refuse(int status, const std::string& code, const std::string& message, json details = nullptr) {
    throw Refusal{status, envelope(code, message, std::move(details))};
}

// The data of one server: spaces with their types, properties and objects, and the account.
class Store {
public:
    explicit Store(std::filesystem::path file) : file_(std::move(file)) {
        std::ifstream in(file_);
        if (in) {
            data_ = json::parse(in);
        } else {
            data_ = {{"counter", 0}, {"spaces", json::object()}};
        }
    }

    json& data() { return data_; }

    std::string newId(const std::string& prefix) {
        const int next = data_["counter"].get<int>() + 1;
        data_["counter"] = next;
        return prefix + "-" + std::to_string(next);
    }

    json& space(const std::string& id) {
        json& spaces = data_["spaces"];
        if (!spaces.contains(id)) {
            refuse(404, "space.not_found", "no space " + id);
        }
        return spaces[id];
    }

    json& type(const std::string& spaceId, const std::string& typeId) {
        json& types = space(spaceId)["types"];
        if (!types.contains(typeId)) {
            refuse(404, "type.not_found", "no type " + typeId);
        }
        return types[typeId];
    }

    json& object(const std::string& spaceId, const std::string& objectId) {
        json& objects = space(spaceId)["objects"];
        if (!objects.contains(objectId)) {
            refuse(404, "object.not_found", "no object " + objectId);
        }
        return objects[objectId];
    }

    void save() {
        const std::filesystem::path staging = file_.string() + ".new";
        {
            std::ofstream out(staging, std::ios::trunc);
            out << data_.dump();
        }
        std::filesystem::rename(staging, file_);
    }

private:
    std::filesystem::path file_;
    json data_;
};

// An object as a query sees it: its id, its types, and each value as "<type id>.<property id>".
json recordOf(const std::string& id, const json& object) {
    json record = {{"id", id}, {"corv.type", object["types"]}};
    for (const auto& [typeId, values] : object["properties"].items()) {
        for (const auto& [propId, value] : values.items()) {
            record[typeId + "." + propId] = value;
        }
    }
    return record;
}

bool matches(const json& record, const json& filter) {
    for (const auto& [key, wanted] : filter.items()) {
        if (!record.contains(key)) {
            return false;
        }
        const json& have = record[key];
        if (key == "corv.type" && have.is_array()) {
            if (std::find(have.begin(), have.end(), wanted) == have.end()) {
                return false;
            }
        } else if (have != wanted) {
            return false;
        }
    }
    return true;
}

json queryAnswer(json& space, const json& request) {
    std::vector<json> records;
    for (const auto& [id, object] : space["objects"].items()) {
        json record = recordOf(id, object);
        if (matches(record, request.value("filter", json::object()))) {
            records.push_back(std::move(record));
        }
    }
    const std::size_t offset = request.value("offset", 0);
    const std::size_t limit = request.value("limit", records.size());
    json page = json::array();
    for (std::size_t index = offset; index < records.size() && page.size() < limit; ++index) {
        page.push_back(records[index]);
    }
    json answer = {{"records", page}, {"hasNext", offset + page.size() < records.size()}};
    if (request.value("includeTotal", false)) {
        answer["total"] = records.size();
    }
    return answer;
}

// One block per paragraph of a document, so that writes report what they changed.
std::vector<std::string> blocksOf(const std::string& markdown) {
    std::vector<std::string> blocks;
    std::size_t start = 0;
    while (start < markdown.size()) {
        std::size_t end = markdown.find("\n\n", start);
        if (end == std::string::npos) {
            end = markdown.size();
        }
        if (end > start) {
            blocks.push_back(markdown.substr(start, end - start));
        }
        start = end + 2;
    }
    return blocks;
}

json setResult(const std::string& before, const std::string& after) {
    const std::vector<std::string> old = blocksOf(before);
    const std::vector<std::string> now = blocksOf(after);
    json result = {{"inserted", json::array()}, {"updated", json::array()}, {"deleted", json::array()}, {"unchanged", 0}};
    for (std::size_t index = 0; index < std::max(old.size(), now.size()); ++index) {
        const std::string block = "block-" + std::to_string(index);
        if (index >= old.size()) {
            result["inserted"].push_back(block);
        } else if (index >= now.size()) {
            result["deleted"].push_back(block);
        } else if (old[index] != now[index]) {
            result["updated"].push_back(block);
        } else {
            result["unchanged"] = result["unchanged"].get<int>() + 1;
        }
    }
    return result;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::string sse(const std::string& event, const json& data) { return "event: " + event + "\ndata: " + data.dump() + "\n\n"; }

class StandIn {
public:
    explicit StandIn(Options options) : options_(std::move(options)), store_(options_.dataDir / "store.json") {}

    int run() {
        const std::string address = listenAddress(options_.config);
        const auto colon = address.rfind(':');
        if (colon == std::string::npos) {
            usage("listen.addr is not host:port");
        }
        const std::string host = address.substr(0, colon);
        int port = std::stoi(address.substr(colon + 1));
        route();
        if (port == 0) {
            port = server_.bind_to_any_port(host);
        } else if (!server_.bind_to_port(host, port)) {
            port = -1;
        }
        if (port <= 0) {
            std::cerr << "corv-server-stand-in: cannot listen on " << address << "\n";
            return 1;
        }
        if (options_.announce) {
            say("LISTENING " + host + ":" + std::to_string(port));
        }
        return server_.listen_after_bind() ? 0 : 1;
    }

private:
    std::atomic<std::size_t> reportedRequests_{0};

    void say(const std::string& line) {
        std::lock_guard lock(outputMutex_);
        std::cout << line << std::endl;
    }

    using Action = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Every answer goes through here: the store under its lock, refusals as envelopes.
    Action guarded(std::function<json(const httplib::Request&, int& status)> answer, bool needsAccount = true) {
        return [this, answer = std::move(answer), needsAccount](const httplib::Request& request, httplib::Response& response) {
            int status = 200;
            json body;
            try {
                std::lock_guard lock(storeMutex_);
                if (needsAccount && !store_.data().contains("account")) {
                    refuse(401, "auth.required", "no account is signed in");
                }
                body = answer(request, status);
                store_.save();
            } catch (const Refusal& refusal) {
                status = refusal.status;
                body = refusal.body;
            } catch (const json::exception& error) {
                status = 400;
                body = envelope("request.bad_json", error.what());
            }
            response.status = status;
            if (status != 204) {
                response.set_content(body.dump(), "application/json");
            }
        };
    }

    static json bodyOf(const httplib::Request& request) { return request.body.empty() ? json::object() : json::parse(request.body); }
    // A path segment of the route, percent-decoded (routes match the path as sent, so that an
    // id holding "/" stays one segment).
    static std::string match(const httplib::Request& request, int index) {
        const std::string raw = request.matches[index].str();
        std::string decoded;
        for (std::size_t at = 0; at < raw.size(); ++at) {
            if (raw[at] == '%' && at + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[at + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[at + 2]))) {
                decoded += static_cast<char>(std::stoi(raw.substr(at + 1, 2), nullptr, 16));
                at += 2;
            } else {
                decoded += raw[at];
            }
        }
        return decoded;
    }

    void route() {
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            say("REQUEST " + request.method + " " + request.target);
            if (request.target.rfind("/v1/", 0) == 0) {
                ++reportedRequests_;
            }
            // Route on the path as sent: the library hands over the request it is about to route.
            const_cast<httplib::Request&>(request).path = request.target.substr(0, request.target.find('?'));
            if (options_.answerDelayMs > 0 && request.path.rfind("/v1/", 0) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(options_.answerDelayMs));
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        routeControl();
        routeSpaces();
        routeObjects();
    }

    void routeControl() {
        server_.Get("/v1/health", guarded(
                                      [this](const httplib::Request&, int&) {
                                          json health = {{"status", "ok"}, {"version", "stand-in"}};
                                          if (store_.data().contains("account")) {
                                              health["account"] = store_.data()["account"];
                                          }
                                          return health;
                                      },
                                      false));
        server_.Get("/v1/auth", guarded(
                                    [this](const httplib::Request&, int&) {
                                        json& data = store_.data();
                                        json status = {{"authorized", data.contains("account")}};
                                        if (data.contains("account")) {
                                            status["accountId"] = data["account"];
                                            status["accounts"] = json::array({{{"id", data["account"]}, {"default", true}}});
                                        }
                                        return status;
                                    },
                                    false));
        server_.Post("/v1/auth", guarded(
                                     [this](const httplib::Request& request, int&) {
                                         if (options_.accountInUse) {
                                             refuse(409, "auth.account_in_use", "another process holds the account",
                                                    {{"pid", static_cast<int>(getpid())}});
                                         }
                                         json& data = store_.data();
                                         const json body = bodyOf(request);
                                         if (data.contains("account")) {
                                             refuse(409, "auth.already_authorized", "an account is signed in");
                                         }
                                         json result;
                                         if (body.contains("mnemonic")) {
                                             const std::string mnemonic = body["mnemonic"].get<std::string>();
                                             if (mnemonic.empty()) {
                                                 refuse(400, "auth.bad_mnemonic", "the recovery phrase is empty");
                                             }
                                             const auto index = body.value("index", 0);
                                             data["account"] = "account-" + std::to_string(std::hash<std::string>{}(mnemonic) % 100000) + "-" +
                                                               std::to_string(index);
                                             result = {{"accountId", data["account"]}, {"created", false}};
                                         } else if (body.contains("accountId")) {
                                             refuse(404, "auth.account_not_found", "no such account");
                                         } else {
                                             const std::string mnemonic = "stand in recovery phrase " + store_.newId("words");
                                             data["account"] = "account-" + std::to_string(std::hash<std::string>{}(mnemonic) % 100000) + "-0";
                                             result = {{"accountId", data["account"]}, {"created", true}, {"mnemonic", mnemonic}};
                                         }
                                         return result;
                                     },
                                     false));
        server_.Post("/v1/shutdown", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("{}", "application/json");
            std::thread([this] { server_.stop(); }).detach();
        });
        // How many "/v1" requests were reported so far: the output pipe may bring the last lines
        // after the answers they came before.
        server_.Get("/stand-in/requests", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(json{{"count", reportedRequests_.load()}}.dump(), "application/json");
        });
        // What the tests read back: the data as stored.
        server_.Get("/stand-in/store", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(storeMutex_);
            response.set_content(store_.data().dump(), "application/json");
        });
    }

    void routeSpaces() {
        server_.Get("/v1/spaces", guarded([this](const httplib::Request& request, int&) {
            json list = json::array();
            for (const auto& [id, space] : store_.data()["spaces"].items()) {
                if (!request.has_param("status") || space["info"].value("status", "") == request.get_param_value("status")) {
                    list.push_back(space["info"]);
                }
            }
            return json{{"spaces", list}};
        }));
        server_.Post("/v1/spaces", guarded([this](const httplib::Request& request, int&) {
            const json body = bodyOf(request);
            const std::string id = store_.newId("space");
            json info = {{"id", id}, {"status", "active"}, {"createdAt", "2026-01-01T00:00:00Z"}};
            for (const char* key : {"name", "iconCid", "spaceType"}) {
                if (body.contains(key)) {
                    info[key] = body[key];
                }
            }
            store_.data()["spaces"][id] = {{"info", info}, {"types", json::object()}, {"objects", json::object()}};
            return info;
        }));
        server_.Get(R"(/v1/spaces/([^/]+))", guarded([this](const httplib::Request& request, int&) { return store_.space(match(request, 1))["info"]; }));
        server_.Patch(R"(/v1/spaces/([^/]+))", guarded([this](const httplib::Request& request, int& status) {
            json& info = store_.space(match(request, 1))["info"];
            const json body = bodyOf(request);
            for (const auto& [key, value] : body.items()) {
                info[key] = value;
            }
            status = 204;
            return json();
        }));
        server_.Get(R"(/v1/spaces/([^/]+)/types)", guarded([this](const httplib::Request& request, int&) {
            json list = json::array();
            for (const auto& [id, type] : store_.space(match(request, 1))["types"].items()) {
                list.push_back(type["info"]);
            }
            return json{{"types", list}};
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/types)", guarded([this](const httplib::Request& request, int&) {
            json& space = store_.space(match(request, 1));
            const json body = bodyOf(request);
            if (!body.contains("xKey") || !body["xKey"].is_string() || body["xKey"].get<std::string>().empty()) {
                refuse(400, "type.xkey_required", "a type needs an xKey");
            }
            for (const auto& [id, type] : space["types"].items()) {
                if (type["info"]["xKey"] == body["xKey"]) {
                    refuse(409, "type.xkey_conflict", "the xKey is taken", {{"existingTypeId", id}});
                }
            }
            const std::string id = store_.newId("type");
            json info = {{"id", id}, {"xKey", body["xKey"]}, {"builtIn", false}};
            if (body.contains("name")) {
                info["name"] = body["name"];
            }
            space["types"][id] = {{"info", info}, {"properties", json::array()}};
            return json{{"typeId", id}};
        }));
        server_.Get(R"(/v1/spaces/([^/]+)/types/([^/]+))",
                    guarded([this](const httplib::Request& request, int&) { return store_.type(match(request, 1), match(request, 2))["info"]; }));
        server_.Get(R"(/v1/spaces/([^/]+)/types/([^/]+)/properties)", guarded([this](const httplib::Request& request, int&) {
            return json{{"properties", store_.type(match(request, 1), match(request, 2))["properties"]}};
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/types/([^/]+)/properties)", guarded([this](const httplib::Request& request, int&) {
            json& type = store_.type(match(request, 1), match(request, 2));
            json definition = bodyOf(request);
            const std::string id = store_.newId("prop");
            definition["id"] = id;
            type["properties"].push_back(definition);
            return json{{"propId", id}};
        }));
        const auto propertyDefinition = [this](const httplib::Request& request) -> json& {
            for (json& definition : store_.type(match(request, 1), match(request, 2))["properties"]) {
                if (definition["id"] == match(request, 3)) {
                    return definition;
                }
            }
            refuse(404, "property.not_found", "no property " + match(request, 3));
        };
        server_.Patch(R"(/v1/spaces/([^/]+)/types/([^/]+)/properties/([^/]+))",
                      guarded([propertyDefinition](const httplib::Request& request, int& status) {
                          json& definition = propertyDefinition(request);
                          const json body = bodyOf(request);
                          const json set = body.value("set", json::object());
                          const json unset = body.value("unset", json::array());
                          for (const auto& [key, value] : set.items()) {
                              definition[key] = value;
                          }
                          for (const auto& key : unset) {
                              definition.erase(key.get<std::string>());
                          }
                          status = 204;
                          return json();
                      }));
        server_.Delete(R"(/v1/spaces/([^/]+)/types/([^/]+)/properties/([^/]+))", guarded([this](const httplib::Request& request, int& status) {
            json& definitions = store_.type(match(request, 1), match(request, 2))["properties"];
            for (auto found = definitions.begin(); found != definitions.end(); ++found) {
                if ((*found)["id"] == match(request, 3)) {
                    definitions.erase(found);
                    status = 204;
                    return json();
                }
            }
            refuse(404, "property.not_found", "no property " + match(request, 3));
        }));
    }

    void routeObjects() {
        server_.Post(R"(/v1/spaces/([^/]+)/objects)", guarded([this](const httplib::Request& request, int&) {
            json& space = store_.space(match(request, 1));
            const json body = bodyOf(request);
            const std::string id = store_.newId("object");
            space["objects"][id] = {{"types", body.at("types")}, {"properties", body.value("initialProperties", json::object())}, {"markdown", ""}};
            return json{{"objectId", id}};
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/objects/query)", guarded([this](const httplib::Request& request, int&) {
            return queryAnswer(store_.space(match(request, 1)), bodyOf(request));
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/modify)", guarded([this](const httplib::Request& request, int&) {
            json recordIds = json::array();
            const json body = bodyOf(request);
            for (const json& record : body.at("records")) {
                const std::string id = record.at("id");
                json& values = store_.object(match(request, 1), id)["properties"];
                for (const json& op : record.at("ops")) {
                    const std::string path = op.at("path");
                    const auto dot = path.find('.');
                    json& slot = values[path.substr(0, dot)];
                    const std::string key = path.substr(dot + 1);
                    if (op.at("type") == "$set") {
                        slot[key] = op.at("value");
                    } else if (op.at("type") == "$unset") {
                        slot.erase(key);
                    } else if (op.at("type") == "$inc") {
                        slot[key] = slot.value(key, 0) + op.at("value").get<std::int64_t>();
                    }
                }
                recordIds.push_back(id);
            }
            return json{{"versionId", store_.newId("version")}, {"changeId", store_.newId("change")}, {"recordIds", recordIds}};
        }));
        server_.Get(R"(/v1/spaces/([^/]+)/properties/([^/]+))", guarded([this](const httplib::Request& request, int&) {
            return json{{"record", store_.object(match(request, 1), match(request, 2))["properties"]}};
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/properties/([^/]+)/set/([^/]+))", guarded([this](const httplib::Request& request, int&) {
            json& object = store_.object(match(request, 1), match(request, 2));
            store_.type(match(request, 1), match(request, 3));
            json& values = object["properties"][match(request, 3)];
            const json body = bodyOf(request);
            for (const auto& [key, value] : body.at("patch").items()) {
                values[key] = value;
            }
            return json{{"versionId", store_.newId("version")}, {"recordIds", json::array({match(request, 2)})}};
        }));
        const std::string editor = R"(/v1/spaces/([^/]+)/objects/([^/]+)/editor/markdown)";
        server_.Get(editor, guarded([this](const httplib::Request& request, int&) {
            return json{{"content", store_.object(match(request, 1), match(request, 2))["markdown"]}};
        }));
        server_.Put(editor, guarded([this](const httplib::Request& request, int&) {
            json& object = store_.object(match(request, 1), match(request, 2));
            const std::string before = object["markdown"];
            object["markdown"] = bodyOf(request).at("content");
            return setResult(before, object["markdown"]);
        }));
        server_.Post(editor + "/append", guarded([this](const httplib::Request& request, int&) {
            json& object = store_.object(match(request, 1), match(request, 2));
            const std::string before = object["markdown"];
            object["markdown"] = before + bodyOf(request).at("content").get<std::string>();
            return setResult(before, object["markdown"]);
        }));
        server_.Patch(editor, guarded([this](const httplib::Request& request, int&) {
            json& object = store_.object(match(request, 1), match(request, 2));
            const std::string before = object["markdown"];
            std::string document = before;
            const json body = bodyOf(request);
            for (const json& edit : body.at("edits")) {
                const std::string oldText = edit.at("oldText");
                const std::string newText = edit.at("newText");
                const std::size_t count = occurrences(document, oldText);
                if (count == 0) {
                    refuse(422, "markdown.no_match", "the text is not in the document");
                }
                const bool all = edit.value("replaceAll", false);
                if (count > 1 && !all) {
                    refuse(422, "markdown.ambiguous_match", "the text occurs more than once");
                }
                for (std::size_t at = document.find(oldText); at != std::string::npos; at = document.find(oldText, at + newText.size())) {
                    document.replace(at, oldText.size(), newText);
                    if (!all) {
                        break;
                    }
                }
            }
            object["markdown"] = document;
            return setResult(before, document);
        }));
        server_.Post(R"(/v1/spaces/([^/]+)/search)", guarded([this](const httplib::Request& request, int&) {
            const std::string query = bodyOf(request).at("query");
            json hits = json::array();
            for (const auto& [id, object] : store_.space(match(request, 1))["objects"].items()) {
                if (!query.empty() && object["markdown"].get<std::string>().find(query) != std::string::npos) {
                    hits.push_back({{"scope", "markdown"}, {"objectId", id}, {"score", 1}});
                }
            }
            return json{{"hits", hits}, {"mode", "fts"}, {"vectorStatus", "disabled"}};
        }));
        // The subscription answers what matches now, then closes: ready, snapshot, the records
        // as one batch of additions, closed.
        server_.Post(R"(/v1/spaces/([^/]+)/objects/query/subscribe)", [this](const httplib::Request& request, httplib::Response& response) {
            std::vector<std::string> frames;
            try {
                std::lock_guard lock(storeMutex_);
                if (!store_.data().contains("account")) {
                    refuse(401, "auth.required", "no account is signed in");
                }
                const json snapshot = queryAnswer(store_.space(match(request, 1)), bodyOf(request));
                json added = json::array();
                for (const json& record : snapshot["records"]) {
                    added.push_back({{"id", record["id"]}, {"doc", record}});
                }
                frames = {sse("ready", json::object()), sse("snapshot", snapshot), sse("changes", json::array({{{"added", added}}})),
                          sse("closed", {{"reason", "sdk_closed"}})};
            } catch (const Refusal& refusal) {
                response.status = refusal.status;
                response.set_content(refusal.body.dump(), "application/json");
                return;
            }
            response.set_chunked_content_provider("text/event-stream", [frames](std::size_t, httplib::DataSink& sink) {
                for (const std::string& frame : frames) {
                    if (!sink.write(frame.data(), frame.size())) {
                        return false;
                    }
                }
                sink.done();
                return true;
            });
        });
    }

    Options options_;
    std::mutex storeMutex_;
    Store store_;
    std::mutex outputMutex_;
    httplib::Server server_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    if (options.exitEarly) {
        return *options.exitEarly;
    }
    std::filesystem::create_directories(options.dataDir);
    return StandIn(std::move(options)).run();
}
