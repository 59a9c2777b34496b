#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <vector>

#include "TandrelCore/Database/DictationStoreMediaLifecycleStorage.hpp"
#include "TandrelCore/Database/MediaPathKeySQLFunction.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopContentColumns.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

constexpr std::size_t kMaximumMediaPathKeyBytes = 16384;

std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string joinedAbsolute(const std::vector<std::string>& parts) {
    if (parts.empty()) {
        return "/";
    }
    std::string path;
    for (const std::string& part : parts) {
        path += '/';
        path += part;
    }
    return path;
}

// An absolute path with "." and empty components removed and each ".." taking the component before it.
std::string standardizedAbsolutePath(std::string_view path) {
    std::vector<std::string> kept;
    for (std::string& part : components(path)) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(std::move(part));
    }
    return joinedAbsolute(kept);
}

// Resolves the symbolic links of the longest prefix of `directory` that exists; the rest passes unchanged.
std::string resolvingExistingLinks(const std::string& directory) {
    std::vector<std::string> parts = components(directory);
    std::vector<std::string> missingTail;
    while (true) {
        const std::string prefix = joinedAbsolute(parts);
        if (char* resolved = realpath(prefix.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            for (auto it = missingTail.rbegin(); it != missingTail.rend(); ++it) {
                result += (result == "/" ? "" : "/") + *it;
            }
            return result;
        }
        if (parts.empty()) {
            return directory;
        }
        missingTail.push_back(parts.back());
        parts.pop_back();
    }
}

// Unicode composition, then width and case folding independent of the user's locale: full-width
// and half-width forms (U+FF00-U+FFEF) take their compatibility form, then full case folding.
std::string foldedForComparison(const std::string& path) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) {
        throw LibraryError(SQLITE_CORRUPT, "");
    }
    const icu::UnicodeString composed = nfc->normalize(icu::UnicodeString::fromUTF8(path), status);
    icu::UnicodeString widthFolded;
    for (int32_t i = 0; i < composed.length();) {
        const UChar32 codePoint = composed.char32At(i);
        const icu::UnicodeString character(codePoint);
        widthFolded += codePoint >= 0xFF00 && codePoint <= 0xFFEF ? nfkc->normalize(character, status) : character;
        i += U16_LENGTH(codePoint);
    }
    if (U_FAILURE(status)) {
        throw LibraryError(SQLITE_CORRUPT, "");
    }
    std::string key;
    widthFolded.foldCase().toUTF8String(key);
    return key;
}

std::string canonicalCleanupPath(std::string_view path) {
    if (path.empty() || path.front() != '/' || stopcontent::containsNul(path)) {
        throw MeetingStopJobContentError();
    }
    return standardizedAbsolutePath(path);
}

}  // namespace

std::string DictationStore::meetingMediaPathComparisonKey(std::string_view path) {
    if (path.empty() || path.front() != '/' || stopcontent::containsNul(path) || path.size() > kMaximumMediaPathKeyBytes) {
        throw LibraryError(SQLITE_CORRUPT, "");
    }
    std::vector<std::string> parts = components(standardizedAbsolutePath(path));
    if (parts.empty() || parts.back().empty()) {
        throw LibraryError(SQLITE_CORRUPT, "");
    }
    const std::string lastComponent = parts.back();
    parts.pop_back();
    const std::string parent = resolvingExistingLinks(joinedAbsolute(parts));
    const std::string resolved = standardizedAbsolutePath(parent + "/" + lastComponent);
    return foldedForComparison(resolved);
}

std::string DictationStore::cleanupReferenceIdentityPath(std::string_view path) const {
    return canonicalCleanupPath(path);
}

bool DictationStore::isCanonicalAbsolutePath(std::string_view path) {
    return !path.empty() && path.front() == '/' && !stopcontent::containsNul(path) && standardizedAbsolutePath(path) == path;
}

void mediaPathKeySQLFunction(sqlite3_context* context, int argumentCount, sqlite3_value** arguments) {
    if (argumentCount != 1 || arguments == nullptr || arguments[0] == nullptr) {
        sqlite3_result_error(context, "invalid media path", -1);
        return;
    }
    sqlite3_value* argument = arguments[0];
    const int type = sqlite3_value_type(argument);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    if (type != SQLITE_TEXT) {
        sqlite3_result_error(context, "invalid media path", -1);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argument));
    const int length = sqlite3_value_bytes(argument);
    const std::string_view path(bytes == nullptr ? "" : bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(length));
    if (path.empty() || path.size() > kMaximumMediaPathKeyBytes || stopcontent::containsNul(path) || !isValidUTF8(path)) {
        sqlite3_result_error(context, "invalid media path", -1);
        return;
    }
    try {
        const std::string key = DictationStore::meetingMediaPathComparisonKey(path);
        sqlite3_result_text(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    } catch (...) {
        sqlite3_result_error(context, "invalid media path", -1);
    }
}

std::set<std::string> DictationStore::referencedMeetingMediaPaths() {
    return withDatabase([](sqlite3* db) { return referencedMeetingMediaPaths(db); });
}

std::set<std::string> DictationStore::referencedMeetingMediaPaths(sqlite3* db) {
    std::set<std::string> paths;
    {
        SQLiteStatement meetings = SQLiteStatement::prepare(
            db, "SELECT mic_audio_path, system_audio_path, saved_recording_path FROM meetings");
        while (meetings.nextRow()) {
            for (int column = 0; column < 3; ++column) {
                if (const auto value = meetings.optionalText(column)) {
                    if (std::string trimmed = trimmedWhitespace(*value); !trimmed.empty()) {
                        paths.insert(std::move(trimmed));
                    }
                }
            }
        }
    }
    {
        SQLiteStatement media = SQLiteStatement::prepare(db, R"sql(SELECT m.source_path, m.target_path
FROM meeting_stop_job_media m
LEFT JOIN meeting_stop_jobs j ON j.job_id = m.job_id
WHERE j.job_id IS NULL OR j.state != 'completed')sql");
        while (media.nextRow()) {
            for (int column = 0; column < 2; ++column) {
                std::string trimmed = trimmedWhitespace(media.text(column));
                if (trimmed.empty() || trimmed.front() != '/' || stopcontent::containsNul(trimmed)) {
                    throw LibraryError(SQLITE_CORRUPT, "Meeting stop media path is invalid.");
                }
                paths.insert(std::move(trimmed));
            }
        }
    }
    SQLiteStatement outbox =
        SQLiteStatement::prepare(db, "SELECT path FROM meeting_media_deletion_outbox WHERE state != 'resolved'");
    while (outbox.nextRow()) {
        if (sqlite3_column_type(outbox.get(), 0) != SQLITE_TEXT) {
            throw MeetingStopJobContentError();
        }
        paths.insert(canonicalCleanupPath(outbox.text(0)));
    }
    return paths;
}

}  // namespace tandrel
