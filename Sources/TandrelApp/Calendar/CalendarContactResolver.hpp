#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/Calendar/NativeCalendarModels.hpp"
#include "TandrelApp/Calendar/UnifiedCalendarEvent.hpp"

namespace tandrel {

namespace platform {
class ContactFolders;
class FolderWatch;
}  // namespace platform

enum class CalendarContactsAuthorizationState { notDetermined, restricted, denied, authorized, limited, unknown };

inline bool isGranted(CalendarContactsAuthorizationState state)
{
    return state == CalendarContactsAuthorizationState::authorized || state == CalendarContactsAuthorizationState::limited;
}

// What finds an attendee's card: the attendee's e-mail address, lower-cased.
using CalendarContactPredicate = std::string;

// One card as the address book gives it.
struct CalendarContactStoreRecord {
    std::string identifier;
    std::optional<std::string> displayName;
    std::optional<std::string> thumbnailImageData;

    bool operator==(const CalendarContactStoreRecord&) const = default;
};

// The resolver's way into the address book. Any thread.
class CalendarContactStoreAccess {
public:
    virtual ~CalendarContactStoreAccess() = default;
    virtual CalendarContactsAuthorizationState authorizationState() const = 0;
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // Throws the store's error.
    virtual std::vector<CalendarContactStoreRecord> contacts(const CalendarContactPredicate& predicate) const = 0;
    // Folders whose changes mean "the address book changed"; none by default.
    virtual std::vector<std::filesystem::path> watchedFolders() const { return {}; }
};

// The address book as folders of vCard files: access is granted while some folder can be listed;
// there is nothing to ask the user.
class VCardContactStore final : public CalendarContactStoreAccess {
public:
    explicit VCardContactStore(std::vector<std::filesystem::path> roots);
    ~VCardContactStore() override;

    CalendarContactsAuthorizationState authorizationState() const override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    std::vector<CalendarContactStoreRecord> contacts(const CalendarContactPredicate& predicate) const override;
    std::vector<std::filesystem::path> watchedFolders() const override;

private:
    std::unique_ptr<platform::ContactFolders> folders_;
};

// The only reader of the address book: answers an attendee with at most one card, caches the
// answers (LRU, bounded by entries and thumbnail bytes), and discards every contact-derived value
// when the address book changes or access is lost, advancing its generation and telling its owner.
// Thread-safe; the invalidation handler runs on the main thread.
class CalendarContactResolver {
public:
    using InvalidationHandler = std::function<void(std::optional<CalendarContactsAuthorizationState>)>;

    struct Limits {
        std::size_t maximumCacheEntries = 128;
        std::size_t maximumThumbnailBytes = 262'144;
        std::size_t maximumCachedThumbnailBytes = 4'194'304;
    };

    // Create it on the main thread: that thread runs the invalidation handler. It watches the
    // store's folders and delivers their changes on `mainExecutor`.
    CalendarContactResolver(std::shared_ptr<CalendarContactStoreAccess> store, Executor& mainExecutor, Limits limits);
    CalendarContactResolver(std::shared_ptr<CalendarContactStoreAccess> store, Executor& mainExecutor)
        : CalendarContactResolver(std::move(store), mainExecutor, Limits{})
    {
    }
    ~CalendarContactResolver();
    CalendarContactResolver(const CalendarContactResolver&) = delete;
    CalendarContactResolver& operator=(const CalendarContactResolver&) = delete;

    std::optional<NativeCalendarContactMatch> resolve(const std::optional<CalendarContactPredicate>& predicate);
    // The state after any prompt was answered.
    CalendarContactsAuthorizationState requestAccess();
    // Records a state the caller just read; a loss of access invalidates.
    void observeAuthorizationState(CalendarContactsAuthorizationState state);
    CalendarContactsAuthorizationState currentAuthorizationState();
    std::uint64_t currentSensitiveDataGeneration() const;
    void setSensitiveDataInvalidationHandler(InvalidationHandler handler);
    // Empties the cache; with true also advances the generation and tells the handler.
    void invalidateSensitiveData(bool advancingGeneration);
    // The address book changed (the folder watch, on the main thread).
    void contactsDidChange();

    std::size_t cachedEntryCount() const;

private:
    struct CachedResult {
        std::optional<NativeCalendarContactMatch> match;  // none: a remembered negative answer
    };
    static std::size_t byteCount(const CachedResult& result);
    std::optional<CachedResult> cachedResult(const CalendarContactPredicate& predicate);
    bool insert(CachedResult result, const CalendarContactPredicate& predicate, std::uint64_t generation);
    void clearCacheLocked();
    void deliverInvalidation(const InvalidationHandler& handler, std::optional<CalendarContactsAuthorizationState> state);

    std::shared_ptr<CalendarContactStoreAccess> store_;
    Executor& mainExecutor_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    Limits limits_;
    mutable std::mutex lock_;
    std::map<CalendarContactPredicate, CachedResult> cache_;
    std::list<CalendarContactPredicate> accessOrder_;
    std::size_t cachedThumbnailBytes_ = 0;
    std::optional<CalendarContactsAuthorizationState> lastAuthorizationState_;
    std::uint64_t sensitiveDataGeneration_ = 0;
    InvalidationHandler handler_;
    WeakPtrFactory<CalendarContactResolver> weakFactory_{*this, mainExecutor_};
    // Last, so that its thread stops before anything it posts to goes.
    std::unique_ptr<platform::FolderWatch> contactsDidChangeObserver_;
};

// One upcoming-events fetch's view of the resolver: one answer per predicate, one match per
// card, and budgets of lookups and thumbnail bytes. Confined to the fetch that made it.
class CalendarContactEnrichmentSession {
public:
    CalendarContactEnrichmentSession(CalendarContactResolver& resolver, long maximumContactLookups,
                                     long maximumRetainedThumbnailBytes);

    std::optional<NativeCalendarContactMatch> resolve(const std::optional<CalendarContactPredicate>& predicate);
    // The events unchanged while their contact data may still be shown, else redacted.
    std::vector<UnifiedCalendarEvent> redactIfInvalidated(std::vector<UnifiedCalendarEvent> events);
    std::uint64_t sensitiveDataGeneration() const { return sensitiveDataGeneration_; }
    long retainedThumbnailByteCount() const { return retainedThumbnailByteCount_; }

private:
    NativeCalendarContactMatch boundedThumbnail(NativeCalendarContactMatch match);
    bool stillValid();

    CalendarContactResolver& resolver_;
    long maximumContactLookups_;
    long maximumRetainedThumbnailBytes_;
    std::map<CalendarContactPredicate, std::optional<NativeCalendarContactMatch>> resolutionsByPredicate_;
    std::map<std::string, NativeCalendarContactMatch> matchesByContactIdentifier_;
    long contactLookupCount_ = 0;
    long retainedThumbnailByteCount_ = 0;
    std::uint64_t sensitiveDataGeneration_;
};

}  // namespace tandrel
