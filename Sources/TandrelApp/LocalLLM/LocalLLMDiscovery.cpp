#include "TandrelApp/LocalLLM/LocalLLMDiscovery.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "TandrelApp/LocalLLM/ASCIIText.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"

namespace tandrel {
namespace {

std::string uppercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Everything but the unreserved characters is percent-encoded (a space is %20).
std::string encodedQueryValue(const std::string& value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

nlohmann::json parseArray(const std::string& body) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& error) {
        throw Error("LocalLLMDiscovery", 1, std::string("The model host's answer is not valid JSON: ") + error.what());
    }
    if (!json.is_array()) {
        throw Error("LocalLLMDiscovery", 2, "The model host's answer is not a list.");
    }
    return json;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            if (!piece.empty()) {
                pieces.push_back(piece);
            }
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    return pieces;
}

// A number with `decimals` digits after a full stop, whatever the locale's separator.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    std::replace(result.begin(), result.end(), ',', '.');
    return result;
}

}  // namespace

std::string LocalLLMDiscovery::ModelSummary::author() const {
    const auto pieces = split(id, '/');
    return pieces.empty() ? std::string() : pieces.front();
}

std::string LocalLLMDiscovery::searchURL(const std::string& query, int limit) {
    std::string url = ModelHostingService::baseAddress() + "/api/models?filter=gguf&sort=downloads&direction=-1&limit=" +
                      std::to_string(limit);
    const std::string search = ascii::trimmed(query);
    if (!search.empty()) {
        url += "&search=" + encodedQueryValue(search);
    }
    return url;
}

std::string LocalLLMDiscovery::treeURL(const std::string& repoID) {
    return ModelHostingService::baseAddress() + "/api/models/" + repoID + "/tree/main";
}

std::vector<LocalLLMDiscovery::ModelSummary> LocalLLMDiscovery::decodeSearchResults(const std::string& body) {
    std::vector<ModelSummary> results;
    for (const nlohmann::json& element : parseArray(body)) {
        if (!element.is_object() || !element.contains("id") || !element["id"].is_string()) {
            continue;
        }
        ModelSummary summary;
        summary.id = element["id"].get<std::string>();
        for (auto [key, field] : {std::pair{"downloads", &summary.downloads}, std::pair{"likes", &summary.likes}}) {
            if (element.contains(key) && element[key].is_number_integer()) {
                *field = element[key].get<std::int64_t>();
            }
        }
        if (element.contains("tags") && element["tags"].is_array() &&
            std::all_of(element["tags"].begin(), element["tags"].end(), [](const nlohmann::json& tag) { return tag.is_string(); })) {
            summary.tags = element["tags"].get<std::vector<std::string>>();
        }
        if (element.contains("lastModified") && element["lastModified"].is_string()) {
            summary.lastModified = parseDate(element["lastModified"].get<std::string>());
        }
        results.push_back(std::move(summary));
    }
    return results;
}

std::vector<LocalLLMDiscovery::RepoFile> LocalLLMDiscovery::decodeTree(const std::string& body) {
    std::vector<RepoFile> files;
    for (const nlohmann::json& element : parseArray(body)) {
        if (!element.is_object() || !element.contains("path") || !element["path"].is_string()) {
            continue;
        }
        if (element.contains("type") && !(element["type"].is_string() && element["type"].get<std::string>() == "file")) {
            continue;
        }
        if (!element.contains("size") || !element["size"].is_number_integer()) {
            continue;
        }
        RepoFile file{element["path"].get<std::string>(), element["size"].get<std::int64_t>(), std::nullopt};
        if (element.contains("lfs") && element["lfs"].is_object() && element["lfs"].contains("oid") &&
            element["lfs"]["oid"].is_string() && isHexDigits(element["lfs"]["oid"].get<std::string>(), 64)) {
            file.sha256 = ascii::lowercased(element["lfs"]["oid"].get<std::string>());
        }
        files.push_back(std::move(file));
    }
    return files;
}

std::optional<LocalLLMDiscovery::Date> LocalLLMDiscovery::parseDate(const std::string& text) {
    static const std::regex pattern(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:\d{2})$)");
    std::smatch match;
    if (!std::regex_match(text, match, pattern)) {
        return std::nullopt;
    }
    std::tm parts{};
    parts.tm_year = std::stoi(match[1]) - 1900;
    parts.tm_mon = std::stoi(match[2]) - 1;
    parts.tm_mday = std::stoi(match[3]);
    parts.tm_hour = std::stoi(match[4]);
    parts.tm_min = std::stoi(match[5]);
    parts.tm_sec = std::stoi(match[6]);
    if (parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 || parts.tm_min > 59 ||
        parts.tm_sec > 60) {
        return std::nullopt;
    }
    std::int64_t seconds = ::timegm(&parts);
    const std::string zone = match[8];
    if (zone != "Z") {
        const std::int64_t offset = std::stoi(zone.substr(1, 2)) * 3600 + std::stoi(zone.substr(4, 2)) * 60;
        seconds -= zone[0] == '+' ? offset : -offset;
    }
    Date date{std::chrono::seconds(seconds)};
    if (match[7].matched) {
        const double fraction = std::stod("0" + match[7].str());
        date += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(fraction));
    }
    return date;
}

std::vector<LocalLLMDiscovery::Variant> LocalLLMDiscovery::variants(const std::string& repoID, const std::vector<RepoFile>& files) {
    std::vector<Variant> found;
    for (const RepoFile& file : files) {
        const std::string lower = ascii::lowercased(file.path);
        const bool gguf = lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".gguf") == 0;
        if (!gguf || lower.find("mmproj") != std::string::npos || lower.find("-of-00") != std::string::npos) {
            continue;
        }
        found.push_back({repoID, file.path, file.sizeBytes, quantToken(file.path), file.sha256});
    }
    std::stable_sort(found.begin(), found.end(), [](const Variant& left, const Variant& right) { return left.sizeBytes < right.sizeBytes; });
    return found;
}

std::optional<std::string> LocalLLMDiscovery::quantToken(const std::string& filename) {
    std::string stem = filename;
    const auto slash = stem.rfind('/');
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = stem.substr(0, dot);
    }
    const auto pieces = split(stem, '-');
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        const std::string token = uppercased(*piece);
        if (token == "F16" || token == "F32" || token == "BF16") {
            return token;
        }
        if (token.rfind("IQ", 0) == 0) {
            if (token.size() > 2 && std::isdigit(static_cast<unsigned char>(token[2])) != 0) {
                return token;
            }
        } else if (token.rfind('Q', 0) == 0 && token.size() > 1 && std::isdigit(static_cast<unsigned char>(token[1])) != 0) {
            return token;
        }
    }
    return std::nullopt;
}

std::string LocalLLMDiscovery::installID(const std::string& repoID, const std::optional<std::string>& quant) {
    const std::string raw = ascii::lowercased("hf/" + repoID + "/" + quant.value_or("gguf"));
    std::string id;
    bool inRun = false;
    for (unsigned char c : raw) {
        if (std::isalnum(c) != 0 || c == '.') {
            id += static_cast<char>(c);
            inRun = false;
        } else if (!inRun) {
            id += '-';
            inRun = true;
        }
    }
    while (!id.empty() && id.back() == '-') {
        id.pop_back();
    }
    return id;
}

std::string LocalLLMDiscovery::displayName(const std::string& repoID) {
    const auto pieces = split(repoID, '/');
    std::string name = pieces.empty() ? repoID : pieces.back();
    for (const char* suffix : {"-GGUF", "-gguf", "_GGUF", "_gguf"}) {
        const std::string tail = suffix;
        if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
            name.erase(name.size() - tail.size());
        }
    }
    std::replace(name.begin(), name.end(), '-', ' ');
    std::replace(name.begin(), name.end(), '_', ' ');
    std::string joined;
    for (const std::string& word : split(name, ' ')) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

std::string LocalLLMDiscovery::compactCount(std::int64_t count) {
    if (count < 1000) {
        return std::to_string(std::max<std::int64_t>(count, 0));
    }
    for (auto [threshold, suffix] : {std::pair{1'000'000'000.0, "B"}, std::pair{1'000'000.0, "M"}, std::pair{1000.0, "K"}}) {
        if (static_cast<double>(count) >= threshold) {
            const double value = static_cast<double>(count) / threshold;
            return (value < 10 ? fixed(value, 1) : fixed(std::round(value), 0)) + suffix;
        }
    }
    return std::to_string(count);
}

std::string LocalLLMDiscovery::sizeLabel(std::int64_t bytes) {
    const double gigabytes = static_cast<double>(bytes) / 1'000'000'000.0;
    if (gigabytes >= 1) {
        return fixed(gigabytes, 2) + " GB";
    }
    return fixed(std::round(static_cast<double>(bytes) / 1'000'000.0), 0) + " MB";
}

LocalLLMDiscoveryError::LocalLLMDiscoveryError(int status)
    : Error(kDomain, status, "Hugging Face returned HTTP " + std::to_string(status) + ".") {}

LocalLLMDiscoveryError LocalLLMDiscoveryError::httpStatus(int status) { return LocalLLMDiscoveryError(status); }

Task<std::string> HuggingFaceDiscoveryClient::fetch(std::string url) {
    co_await BackgroundPool::shared().schedule();
    platform::HttpExchange exchange = platform::HttpClient::send(platform::HttpRequest(url), 64u << 20, currentStopToken());
    if (exchange.response.isHTTP && (exchange.response.statusCode < 200 || exchange.response.statusCode > 299)) {
        throw LocalLLMDiscoveryError::httpStatus(static_cast<int>(exchange.response.statusCode));
    }
    co_return std::move(exchange.body);
}

Task<std::vector<LocalLLMDiscovery::ModelSummary>> HuggingFaceDiscoveryClient::searchModels(std::string query) {
    co_return LocalLLMDiscovery::decodeSearchResults(co_await fetch(LocalLLMDiscovery::searchURL(query, 30)));
}

Task<std::vector<LocalLLMDiscovery::RepoFile>> HuggingFaceDiscoveryClient::listFiles(std::string repoID) {
    co_return LocalLLMDiscovery::decodeTree(co_await fetch(LocalLLMDiscovery::treeURL(repoID)));
}

}  // namespace tandrel
