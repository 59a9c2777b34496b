#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <memory>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Database/SQLiteStatement.hpp"

namespace tandrel {

std::int64_t DictationStore::countWords(std::string_view text) {
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        return 0;
    }
    characters->setText(unicode);
    std::int64_t words = 0;
    bool insideWord = false;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        // A user-perceived character counts as white space when its first code point is.
        const bool whitespace = u_isUWhiteSpace(unicode.char32At(start));
        if (!whitespace && !insideWord) {
            ++words;
        }
        insideWord = !whitespace;
    }
    return words;
}

bool DictationStore::updateMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status) {
    return writeMeetingStatusIfProcessing(id, status);
}

bool DictationStore::restoreMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status) {
    return writeMeetingStatusIfProcessing(id, status);
}

bool DictationStore::writeMeetingStatusIfProcessing(std::int64_t id, MeetingStatus status) {
    return withDatabase([&](sqlite3* db) {
        writeMeetingStatus(id, status, MeetingStatus::processing, db);
        return sqlite3_changes(db) > 0;
    });
}

void DictationStore::checkpointForApplicationTermination() {
    withDatabase([](sqlite3* db) {
        int logFrames = 0;
        int checkpointedFrames = 0;
        const int result =
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_FULL, &logFrames, &checkpointedFrames);
        if (result != SQLITE_OK || logFrames != checkpointedFrames) {
            throw lastError(db);
        }
    });
}

}  // namespace tandrel
