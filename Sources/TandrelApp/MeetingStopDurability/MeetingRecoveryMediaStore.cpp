#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"

#include <fcntl.h>

#include <map>
#include <system_error>

#include "Platform/Files/Files.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/StreamingWavFile.hpp"
#include "TandrelApp/TemporaryArtifacts/UserTemporaryDirectory.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;

namespace {

fs::path standardized(const fs::path& path) { return MeetingStopMediaDurabilityStore::standardized(path); }

bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

std::optional<fs::path> existingSourceURL(const std::optional<fs::path>& source) {
    if (!source || !entryExists(standardized(*source))) {
        return std::nullopt;
    }
    return standardized(*source);
}

bool isBelowRecoveryFolder(const std::string& path, const std::string& folder) { return path.rfind(folder + "/", 0) == 0; }

}  // namespace

MeetingRecoveryMediaMissingSourceError::MeetingRecoveryMediaMissingSourceError(const fs::path& source)
    : Error(kDomain, kCode, "The file \u201c" + source.filename().string() + "\u201d couldn\u2019t be opened because there is no such file."),
      path_(source) {}

MeetingRecoveryMediaStore::FileOperations MeetingRecoveryMediaStore::FileOperations::standard() {
    return {[](const fs::path& directory) { fs::create_directories(directory); },
            [](const fs::path& source, const fs::path& destination) {
                fs::copy_file(source, destination, fs::copy_options::none);
            }};
}

fs::path MeetingRecoveryMediaStore::availableDestinationURL(const fs::path& candidate) {
    if (!entryExists(candidate)) {
        return candidate;
    }
    const std::string base = candidate.stem().string();
    const std::string extension = candidate.extension().string();
    for (int n = 2;; ++n) {
        const fs::path next = candidate.parent_path() / (base + "-" + std::to_string(n) + extension);
        if (!entryExists(next)) {
            return next;
        }
    }
}

MeetingRecoveryMediaPromotion MeetingRecoveryMediaStore::promote(const std::string& meetingDirectoryName,
                                                                 const std::optional<fs::path>& micSourceURL,
                                                                 const std::optional<fs::path>& systemSourceURL,
                                                                 const std::optional<fs::path>& retainedSourceURL,
                                                                 const fs::path& supportDirectory,
                                                                 const FileOperations& fileOperations) {
    MeetingRecoveryMediaPromotion result;
    for (const auto& source : {micSourceURL, systemSourceURL, retainedSourceURL}) {
        if (source) {
            result.sourceURLs.push_back(*source);
        }
    }
    if (result.sourceURLs.empty()) {
        return result;
    }
    const fs::path root = standardized(supportDirectory / MeetingStopMediaDurabilityStore::kRecoveryRootName);
    const fs::path folder = root / meetingDirectoryName;
    const bool existedBefore = entryExists(folder);
    try {
        fileOperations.createDirectory(folder);
        if (!existedBefore) {
            Files::syncFolder(folder.parent_path());
        }
    } catch (...) {
        result.micURL = existingSourceURL(micSourceURL);
        result.systemURL = existingSourceURL(systemSourceURL);
        result.retainedURL = existingSourceURL(retainedSourceURL);
        result.promotionError = std::current_exception();
        return result;
    }

    std::map<std::string, fs::path> promoted;
    const auto promoteRole = [&](const std::optional<fs::path>& given, const std::string& roleName) -> std::optional<fs::path> {
        if (!given) {
            return std::nullopt;
        }
        const fs::path source = standardized(*given);
        std::exception_ptr failure;
        fs::path staging;
        if (!entryExists(source)) {
            failure = std::make_exception_ptr(MeetingRecoveryMediaMissingSourceError(source));
        } else if (isBelowRecoveryFolder(source.string(), root.string())) {
            return source;
        } else if (const auto found = promoted.find(source.string()); found != promoted.end()) {
            return found->second;
        } else {
            const std::string extension = source.has_extension() ? source.extension().string().substr(1) : "wav";
            const fs::path destination = availableDestinationURL(folder / (roleName + "." + extension));
            staging = folder / ("." + roleName + ".promoting-" + UUID::random().uppercaseText() + "." + extension);
            try {
                fileOperations.copyItem(source, staging);
                // A recording still being written when the stop was interrupted has a header that
                // states less than the file holds; the kept copy states all of it.
                if (extension == "wav") {
                    StreamingWavFile::repairHeader(staging);
                }
                // The caller hands the originals to deletion once the library points at the copy,
                // so the copy and its name must be on disk first.
                Files::sync(Files::open(staging, O_RDONLY | O_NOFOLLOW).get(), staging);
                Files::renameNoReplace(staging, destination);
                try {
                    Files::syncFolder(folder);
                } catch (...) {
                    std::error_code ignored;
                    fs::remove(destination, ignored);
                    throw;
                }
                result.createdURLs.push_back(destination);
                promoted[source.string()] = destination;
                return destination;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!staging.empty()) {
            std::error_code ignored;
            fs::remove(staging, ignored);
        }
        if (!result.promotionError) {
            result.promotionError = failure;
        }
        return entryExists(source) ? std::optional<fs::path>(source) : std::nullopt;
    };
    result.micURL = promoteRole(micSourceURL, "mic");
    result.systemURL = promoteRole(systemSourceURL, "system");
    result.retainedURL = promoteRole(retainedSourceURL, "retained");
    for (const auto& [sourcePath, copy] : promoted) {
        result.promotedSourcePaths.insert(sourcePath);
    }
    if (!existedBefore) {
        result.createdDirectoryURL = folder;
    }
    return result;
}

std::set<std::string> MeetingRecoveryMediaPromotion::retiredOriginalSourcePaths() const {
    std::set<std::string> retired;
    for (const fs::path& source : sourceURLs) {
        if (promotedSourcePaths.count(standardized(source).string()) == 1) {
            retired.insert(standardized(source).string());
        }
    }
    return retired;
}

std::set<fs::path> MeetingRecoveryMediaPromotion::temporarySourceRoots() const {
    const std::string temporary = standardized(UserTemporaryDirectory::url()).string();
    std::set<fs::path> roots;
    for (const fs::path& source : sourceURLs) {
        const fs::path parent = standardized(source).parent_path();
        if (parent.string() == temporary || isBelowRecoveryFolder(parent.string(), temporary)) {
            roots.insert(parent);
        }
    }
    return roots;
}

std::set<std::string> MeetingRecoveryMediaPromotion::allReleasePaths() const {
    std::set<std::string> paths;
    for (const auto& list : {createdURLs, sourceURLs}) {
        for (const fs::path& url : list) {
            paths.insert(standardized(url).string());
        }
    }
    return paths;
}

void MeetingRecoveryMediaPromotion::removeFiles(const std::vector<fs::path>& urls, StaticText logToken) {
    std::set<std::string> seen;
    for (const fs::path& url : urls) {
        if (!seen.insert(standardized(url).string()).second || !entryExists(url)) {
            continue;
        }
        std::error_code error;
        if (!fs::remove(url, error) || error) {
            Log::app().publicError(logToken);
        }
    }
}

void MeetingRecoveryMediaPromotion::removeCreatedDirectoryIfEmpty() const {
    std::error_code error;
    if (createdDirectoryURL && fs::is_empty(*createdDirectoryURL, error) && !error) {
        fs::remove(*createdDirectoryURL, error);
    }
}

}  // namespace tandrel
