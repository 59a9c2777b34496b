#include "TandrelApp/Calendar/CalendarContactResolver.hpp"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "Platform/Contacts/ContactFolders.hpp"
#include "Platform/Files/FolderWatch.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/Calendar/CalendarContactRedaction.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

VCardContactStore::VCardContactStore(std::vector<std::filesystem::path> roots)
    : folders_(std::make_unique<platform::ContactFolders>(std::move(roots)))
{
}

VCardContactStore::~VCardContactStore() = default;

CalendarContactsAuthorizationState VCardContactStore::authorizationState() const
{
    return folders_->isReadable() ? CalendarContactsAuthorizationState::authorized : CalendarContactsAuthorizationState::denied;
}

void VCardContactStore::requestAccess(std::function<void(bool granted)> completion)
{
    completion(folders_->isReadable());
}

std::vector<CalendarContactStoreRecord> VCardContactStore::contacts(const CalendarContactPredicate& predicate) const
{
    std::vector<CalendarContactStoreRecord> records;
    for (platform::ContactCard& card : folders_->cardsWithAddress(predicate)) {
        records.push_back({std::move(card.identifier), std::move(card.formattedName), std::move(card.photo)});
    }
    return records;
}

std::vector<std::filesystem::path> VCardContactStore::watchedFolders() const { return folders_->roots(); }

CalendarContactResolver::CalendarContactResolver(std::shared_ptr<CalendarContactStoreAccess> store, Executor& mainExecutor,
                                                 Limits limits)
    : store_(std::move(store)), mainExecutor_(mainExecutor), limits_(limits)
{
    std::vector<std::filesystem::path> folders = store_->watchedFolders();
    if (folders.empty()) {
        return;
    }
    const WeakPtr<CalendarContactResolver> weak = weakFactory_.weakPtr();
    try {
        contactsDidChangeObserver_ = std::make_unique<platform::FolderWatch>(std::move(folders), [weak, &mainExecutor] {
            mainExecutor.post([weak] {
                if (CalendarContactResolver* const self = weak.get()) {
                    self->contactsDidChange();
                }
            });
        });
    } catch (const platform::SystemError&) {
        Log::calendar().publicError("contacts_change_observation_unavailable");
    }
}

CalendarContactResolver::~CalendarContactResolver()
{
    contactsDidChangeObserver_.reset();
    weakFactory_.invalidateWeakPtrs();
}

std::size_t CalendarContactResolver::byteCount(const CachedResult& result)
{
    return result.match && result.match->thumbnail ? result.match->thumbnail->data().size() : 0;
}

std::optional<NativeCalendarContactMatch> CalendarContactResolver::resolve(const std::optional<CalendarContactPredicate>& predicate)
{
    observeAuthorizationState(store_->authorizationState());
    {
        std::lock_guard guard(lock_);
        if (!lastAuthorizationState_ || !isGranted(*lastAuthorizationState_)) {
            return std::nullopt;
        }
    }
    if (!predicate) {
        return std::nullopt;
    }
    const std::uint64_t generation = currentSensitiveDataGeneration();
    if (const std::optional<CachedResult> hit = cachedResult(*predicate)) {
        if (currentSensitiveDataGeneration() != generation) {
            return std::nullopt;
        }
        return hit->match;
    }
    std::vector<CalendarContactStoreRecord> records;
    try {
        records = store_->contacts(*predicate);
    } catch (...) {
        return std::nullopt;
    }
    const CalendarContactsAuthorizationState after = store_->authorizationState();
    observeAuthorizationState(after);
    if (!isGranted(after) || currentSensitiveDataGeneration() != generation) {
        return std::nullopt;
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const CalendarContactStoreRecord& left, const CalendarContactStoreRecord& right) { return left.identifier < right.identifier; });
    CachedResult answer;
    for (const CalendarContactStoreRecord& record : records) {
        std::string identifier = trimmedWhitespace(record.identifier);
        if (identifier.empty()) {
            continue;
        }
        NativeCalendarContactMatch match;
        match.identifier = std::move(identifier);
        if (record.displayName) {
            if (std::string name = trimmedWhitespace(*record.displayName); !name.empty()) {
                match.displayName = std::move(name);
            }
        }
        if (record.thumbnailImageData && !record.thumbnailImageData->empty() &&
            record.thumbnailImageData->size() <= limits_.maximumThumbnailBytes) {
            match.thumbnail = std::make_shared<const NativeCalendarContactThumbnail>(*record.thumbnailImageData);
        }
        answer.match = std::move(match);
        break;
    }
    std::optional<NativeCalendarContactMatch> result = answer.match;
    if (!insert(std::move(answer), *predicate, generation)) {
        return std::nullopt;
    }
    return result;
}

CalendarContactsAuthorizationState CalendarContactResolver::requestAccess()
{
    CalendarContactsAuthorizationState state = store_->authorizationState();
    observeAuthorizationState(state);
    if (state != CalendarContactsAuthorizationState::notDetermined) {
        return state;
    }
    store_->requestAccess([](bool) {});
    state = store_->authorizationState();
    observeAuthorizationState(state);
    return state;
}

void CalendarContactResolver::observeAuthorizationState(CalendarContactsAuthorizationState state)
{
    InvalidationHandler handler;
    {
        std::lock_guard guard(lock_);
        if (isGranted(state) || !lastAuthorizationState_ || !isGranted(*lastAuthorizationState_)) {
            lastAuthorizationState_ = state;
            return;
        }
        clearCacheLocked();
        ++sensitiveDataGeneration_;
        handler = handler_;
        lastAuthorizationState_ = state;
    }
    deliverInvalidation(handler, state);
}

CalendarContactsAuthorizationState CalendarContactResolver::currentAuthorizationState()
{
    const CalendarContactsAuthorizationState state = store_->authorizationState();
    observeAuthorizationState(state);
    return state;
}

std::uint64_t CalendarContactResolver::currentSensitiveDataGeneration() const
{
    std::lock_guard guard(lock_);
    return sensitiveDataGeneration_;
}

void CalendarContactResolver::setSensitiveDataInvalidationHandler(InvalidationHandler handler)
{
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void CalendarContactResolver::invalidateSensitiveData(bool advancingGeneration)
{
    InvalidationHandler handler;
    {
        std::lock_guard guard(lock_);
        clearCacheLocked();
        if (!advancingGeneration) {
            return;
        }
        ++sensitiveDataGeneration_;
        handler = handler_;
    }
    deliverInvalidation(handler, std::nullopt);
}

void CalendarContactResolver::contactsDidChange()
{
    InvalidationHandler handler;
    {
        std::lock_guard guard(lock_);
        clearCacheLocked();
        ++sensitiveDataGeneration_;
        handler = handler_;
    }
    deliverInvalidation(handler, std::nullopt);
}

std::size_t CalendarContactResolver::cachedEntryCount() const
{
    std::lock_guard guard(lock_);
    return cache_.size();
}

std::optional<CalendarContactResolver::CachedResult> CalendarContactResolver::cachedResult(const CalendarContactPredicate& predicate)
{
    std::lock_guard guard(lock_);
    const auto found = cache_.find(predicate);
    if (found == cache_.end()) {
        return std::nullopt;
    }
    accessOrder_.remove(predicate);
    accessOrder_.push_back(predicate);
    return found->second;
}

bool CalendarContactResolver::insert(CachedResult result, const CalendarContactPredicate& predicate, std::uint64_t generation)
{
    std::lock_guard guard(lock_);
    if (sensitiveDataGeneration_ != generation) {
        return false;
    }
    if (const auto existing = cache_.find(predicate); existing != cache_.end()) {
        cachedThumbnailBytes_ -= byteCount(existing->second);
        cache_.erase(existing);
    }
    accessOrder_.remove(predicate);
    const std::size_t bytes = byteCount(result);
    while (!accessOrder_.empty() &&
           (cache_.size() >= limits_.maximumCacheEntries || cachedThumbnailBytes_ + bytes > limits_.maximumCachedThumbnailBytes)) {
        const CalendarContactPredicate oldest = accessOrder_.front();
        accessOrder_.pop_front();
        if (const auto evicted = cache_.find(oldest); evicted != cache_.end()) {
            cachedThumbnailBytes_ -= byteCount(evicted->second);
            cache_.erase(evicted);
        }
    }
    cache_.emplace(predicate, std::move(result));
    accessOrder_.push_back(predicate);
    cachedThumbnailBytes_ += bytes;
    return true;
}

void CalendarContactResolver::clearCacheLocked()
{
    cache_.clear();
    accessOrder_.clear();
    cachedThumbnailBytes_ = 0;
}

void CalendarContactResolver::deliverInvalidation(const InvalidationHandler& handler,
                                                  std::optional<CalendarContactsAuthorizationState> state)
{
    if (!handler) {
        return;
    }
    if (std::this_thread::get_id() == mainThread_ || mainExecutor_.isCurrent()) {
        handler(state);
        return;
    }
    // Off the main thread the caller waits until the main thread has run the handler.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    mainExecutor_.post([&] {
        handler(state);
        std::lock_guard guard(doneLock);
        done = true;
        doneSignal.notify_all();
    });
    std::unique_lock wait(doneLock);
    doneSignal.wait(wait, [&] { return done; });
}

CalendarContactEnrichmentSession::CalendarContactEnrichmentSession(CalendarContactResolver& resolver, long maximumContactLookups,
                                                                   long maximumRetainedThumbnailBytes)
    : resolver_(resolver),
      maximumContactLookups_(std::max(0L, maximumContactLookups)),
      maximumRetainedThumbnailBytes_(std::max(0L, maximumRetainedThumbnailBytes)),
      sensitiveDataGeneration_(resolver.currentSensitiveDataGeneration())
{
}

std::optional<NativeCalendarContactMatch> CalendarContactEnrichmentSession::resolve(const std::optional<CalendarContactPredicate>& predicate)
{
    if (!predicate || resolver_.currentSensitiveDataGeneration() != sensitiveDataGeneration_) {
        return std::nullopt;
    }
    if (const auto known = resolutionsByPredicate_.find(*predicate); known != resolutionsByPredicate_.end()) {
        return known->second;
    }
    if (contactLookupCount_ >= maximumContactLookups_) {
        return std::nullopt;
    }
    ++contactLookupCount_;
    std::optional<NativeCalendarContactMatch> match = resolver_.resolve(predicate);
    if (!match || resolver_.currentSensitiveDataGeneration() != sensitiveDataGeneration_) {
        resolutionsByPredicate_[*predicate] = std::nullopt;
        return std::nullopt;
    }
    if (const auto shared = matchesByContactIdentifier_.find(match->identifier); shared != matchesByContactIdentifier_.end()) {
        resolutionsByPredicate_[*predicate] = shared->second;
        return shared->second;
    }
    NativeCalendarContactMatch bounded = boundedThumbnail(std::move(*match));
    matchesByContactIdentifier_[bounded.identifier] = bounded;
    resolutionsByPredicate_[*predicate] = bounded;
    return bounded;
}

NativeCalendarContactMatch CalendarContactEnrichmentSession::boundedThumbnail(NativeCalendarContactMatch match)
{
    if (!match.thumbnail) {
        return match;
    }
    const auto bytes = static_cast<long>(match.thumbnail->data().size());
    if (bytes <= maximumRetainedThumbnailBytes_ && retainedThumbnailByteCount_ + bytes <= maximumRetainedThumbnailBytes_) {
        retainedThumbnailByteCount_ += bytes;
    } else {
        match.thumbnail.reset();
    }
    return match;
}

bool CalendarContactEnrichmentSession::stillValid()
{
    return resolver_.currentSensitiveDataGeneration() == sensitiveDataGeneration_ &&
           isGranted(resolver_.currentAuthorizationState()) &&
           resolver_.currentSensitiveDataGeneration() == sensitiveDataGeneration_;
}

std::vector<UnifiedCalendarEvent> CalendarContactEnrichmentSession::redactIfInvalidated(std::vector<UnifiedCalendarEvent> events)
{
    return stillValid() ? std::move(events) : CalendarContactRedaction::events(std::move(events));
}

namespace CalendarContactRedaction {

UnifiedCalendarEvent event(UnifiedCalendarEvent event)
{
    if (!event.nativeMetadata) {
        return event;
    }
    if (event.nativeMetadata->organizer) {
        event.nativeMetadata->organizer->contact.reset();
    }
    for (NativeCalendarParticipant& attendee : event.nativeMetadata->attendees) {
        attendee.contact.reset();
    }
    return event;
}

std::vector<UnifiedCalendarEvent> events(std::vector<UnifiedCalendarEvent> events)
{
    for (UnifiedCalendarEvent& each : events) {
        each = event(std::move(each));
    }
    return events;
}

}  // namespace CalendarContactRedaction

}  // namespace tandrel
