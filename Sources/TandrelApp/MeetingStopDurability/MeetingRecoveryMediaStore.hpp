#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelCore/Foundation/StaticText.hpp"

namespace tandrel {

// A source file that was not there when a recovery copy was to be made.
class MeetingRecoveryMediaMissingSourceError : public Error {
public:
    static constexpr const char* kDomain = "NSCocoaErrorDomain";
    static constexpr std::int64_t kCode = 4;
    explicit MeetingRecoveryMediaMissingSourceError(const std::filesystem::path& source);
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// What a recovery promotion made: where each recording now is, what it created and which temporary
// sources its copies replace. The caller commits (the library points at the copies) or rolls back.
struct MeetingRecoveryMediaPromotion {
    std::optional<std::filesystem::path> micURL;
    std::optional<std::filesystem::path> systemURL;
    std::optional<std::filesystem::path> retainedURL;
    // The first failure; nothing when every given file was promoted or kept.
    std::exception_ptr promotionError;
    std::vector<std::filesystem::path> createdURLs;
    std::vector<std::filesystem::path> sourceURLs;
    std::set<std::string> promotedSourcePaths;
    std::optional<std::filesystem::path> createdDirectoryURL;

    // The temporary sources that a durable copy now replaces.
    std::set<std::string> retiredOriginalSourcePaths() const;
    // The parents of sources that lie in (or below) the per-user temporary directory.
    std::set<std::filesystem::path> temporarySourceRoots() const;
    std::set<std::string> allReleasePaths() const;

    // Removes each file once; a failed removal is logged with `logToken` and skipped.
    static void removeFiles(const std::vector<std::filesystem::path>& urls, StaticText logToken);
    // Removes the folder this promotion created when nothing is left in it.
    void removeCreatedDirectoryIfEmpty() const;
};

// Copies the recordings of a meeting saved outside a stop job into its own folder under
// "meeting-recovery" (mic.wav, mic-2.wav, ...). Never throws; synchronous, any thread, no lock.
struct MeetingRecoveryMediaStore {
    MeetingRecoveryMediaStore() = delete;

    struct FileOperations {
        // Creates the folder and its missing parents; an existing folder is fine.
        std::function<void(const std::filesystem::path&)> createDirectory;
        // Copies to a destination that must not exist yet.
        std::function<void(const std::filesystem::path&, const std::filesystem::path&)> copyItem;
        static FileOperations standard();
    };

    static MeetingRecoveryMediaPromotion promote(const std::string& meetingDirectoryName,
                                                 const std::optional<std::filesystem::path>& micSourceURL,
                                                 const std::optional<std::filesystem::path>& systemSourceURL,
                                                 const std::optional<std::filesystem::path>& retainedSourceURL,
                                                 const std::filesystem::path& supportDirectory,
                                                 const FileOperations& fileOperations = FileOperations::standard());

    // The first candidate name ("mic.wav", then "mic-2.wav", ...) that nothing has yet.
    static std::filesystem::path availableDestinationURL(const std::filesystem::path& candidate);
};

}  // namespace tandrel
