#include "TandrelApp/Transcription/NemotronModelStore.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <string>

namespace tandrel {

bool NemotronModelStore::isSafeRelativePath(std::string_view path)
{
    if (path.empty() || path.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::optional<std::int64_t> NemotronModelStore::fileSize(const std::filesystem::path& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_size);
}

bool NemotronModelStore::isComplete(const std::filesystem::path& folder)
{
    std::ifstream input(folder / std::string(manifestFileName), std::ios::binary);
    if (!input) {
        return false;
    }
    const nlohmann::json manifest = nlohmann::json::parse(input, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        return false;
    }
    const auto version = manifest.find("schemaVersion");
    const auto files = manifest.find("files");
    if (version == manifest.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
        files == manifest.end() || !files->is_array() || files->empty()) {
        return false;
    }
    std::set<std::string> seen;
    for (const auto& entry : *files) {
        if (!entry.is_object()) {
            return false;
        }
        const auto path = entry.find("relativePath");
        const auto size = entry.find("size");
        if (path == entry.end() || !path->is_string() || size == entry.end() || !size->is_number_integer() ||
            !seen.insert(path->get<std::string>()).second) {
            return false;
        }
    }
    for (const auto& entry : *files) {
        const auto path = entry.at("relativePath").get<std::string>();
        const auto size = entry.at("size").get<std::int64_t>();
        if (size < 1 || !isSafeRelativePath(path) || fileSize(folder / path) != size) {
            return false;
        }
    }
    return true;
}

}  // namespace tandrel
