// The address-book resolver's cache, generation and authorization rules, and one fetch's budgets,
// over an in-memory address book.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Calendar/CalendarContactResolver.hpp"

namespace tandrel {
namespace {

class InMemoryAddressBook final : public CalendarContactStoreAccess {
public:
    CalendarContactsAuthorizationState authorizationState() const override { return state; }
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++prompts;
        state = answer;
        completion(isGranted(state));
    }
    std::vector<CalendarContactStoreRecord> contacts(const CalendarContactPredicate& predicate) const override
    {
        ++queries;
        if (failing) {
            throw std::runtime_error("store failure");
        }
        const auto found = cards.find(predicate);
        return found != cards.end() ? found->second : std::vector<CalendarContactStoreRecord>{};
    }

    CalendarContactsAuthorizationState state = CalendarContactsAuthorizationState::authorized;
    CalendarContactsAuthorizationState answer = CalendarContactsAuthorizationState::authorized;
    std::map<CalendarContactPredicate, std::vector<CalendarContactStoreRecord>> cards;
    bool failing = false;
    mutable int queries = 0;
    int prompts = 0;
};

class CalendarContactResolverTest : public ::testing::Test {
protected:
    std::shared_ptr<InMemoryAddressBook> book = std::make_shared<InMemoryAddressBook>();
    ManualExecutor main;
};

TEST_F(CalendarContactResolverTest, AnswersTheLowestIdentifierCachesNegativesAndDropsOversizedPictures)
{
    book->cards["anna@x"] = {{"B", "Second", std::nullopt}, {"A", "  Anna  ", std::string(262'144, 'p')}};
    book->cards["ben@x"] = {{"   ", "Blank", std::nullopt}, {"ben", " ", std::string(262'145, 'p')}};
    CalendarContactResolver resolver(book, main);

    const auto anna = resolver.resolve(std::string("anna@x"));
    ASSERT_TRUE(anna);
    EXPECT_EQ(anna->identifier, "A");
    EXPECT_EQ(anna->displayName, "Anna");
    ASSERT_TRUE(anna->thumbnail) << "exactly 256 KiB is kept";
    const auto ben = resolver.resolve(std::string("ben@x"));
    ASSERT_TRUE(ben);
    EXPECT_EQ(ben->identifier, "ben") << "a blank identifier is skipped";
    EXPECT_FALSE(ben->displayName);
    EXPECT_FALSE(ben->thumbnail) << "one byte over 256 KiB is dropped, the match stays";

    EXPECT_FALSE(resolver.resolve(std::string("nobody@x")));
    const int queries = book->queries;
    EXPECT_FALSE(resolver.resolve(std::string("nobody@x")));
    EXPECT_EQ(book->queries, queries) << "a negative answer is remembered";
    EXPECT_FALSE(resolver.resolve(std::nullopt));
    EXPECT_EQ(book->queries, queries) << "an absent predicate queries nothing";

    book->failing = true;
    EXPECT_FALSE(resolver.resolve(std::string("carl@x")));
    book->failing = false;
    book->cards["carl@x"] = {{"carl", "Carl", std::nullopt}};
    EXPECT_TRUE(resolver.resolve(std::string("carl@x"))) << "a failed query is not remembered";
}

TEST_F(CalendarContactResolverTest, EvictsTheLeastRecentlyUsedByCountAndByPictureBytes)
{
    for (int i = 0; i < 4; ++i) {
        book->cards["p" + std::to_string(i)] = {{"c" + std::to_string(i), std::nullopt, std::string(100, 'x')}};
    }
    CalendarContactResolver resolver(book, main, {.maximumCacheEntries = 3, .maximumThumbnailBytes = 1000, .maximumCachedThumbnailBytes = 250});
    resolver.resolve(std::string("p0"));
    resolver.resolve(std::string("p1"));
    resolver.resolve(std::string("p0"));  // p1 is now the least recently used
    resolver.resolve(std::string("p2"));  // 300 bytes would exceed 250: p1 goes
    EXPECT_EQ(resolver.cachedEntryCount(), 2u);
    const int queries = book->queries;
    resolver.resolve(std::string("p0"));
    EXPECT_EQ(book->queries, queries) << "p0 survived";
    resolver.resolve(std::string("p1"));
    EXPECT_EQ(book->queries, queries + 1) << "p1 was evicted";
}

TEST_F(CalendarContactResolverTest, LosingAccessOrAnAddressBookChangeInvalidatesOnceWithItsState)
{
    book->cards["anna@x"] = {{"A", "Anna", std::nullopt}};
    CalendarContactResolver resolver(book, main);
    std::vector<std::optional<CalendarContactsAuthorizationState>> invalidations;
    resolver.setSensitiveDataInvalidationHandler([&](auto state) { invalidations.push_back(state); });
    ASSERT_TRUE(resolver.resolve(std::string("anna@x")));
    EXPECT_EQ(resolver.currentSensitiveDataGeneration(), 0u);

    book->state = CalendarContactsAuthorizationState::denied;
    EXPECT_FALSE(resolver.resolve(std::string("anna@x")));
    EXPECT_EQ(invalidations, (std::vector<std::optional<CalendarContactsAuthorizationState>>{CalendarContactsAuthorizationState::denied}));
    EXPECT_EQ(resolver.cachedEntryCount(), 0u);
    book->state = CalendarContactsAuthorizationState::authorized;
    EXPECT_TRUE(resolver.resolve(std::string("anna@x")));
    EXPECT_EQ(invalidations.size(), 1u) << "regaining access invalidates nothing";

    resolver.contactsDidChange();
    resolver.invalidateSensitiveData(false);
    EXPECT_EQ(invalidations.size(), 2u) << "an explicit clear without advancing tells no one";
    EXPECT_EQ(invalidations.back(), std::nullopt);
    EXPECT_EQ(resolver.currentSensitiveDataGeneration(), 2u);

    book->state = CalendarContactsAuthorizationState::notDetermined;
    book->answer = CalendarContactsAuthorizationState::authorized;
    EXPECT_EQ(resolver.requestAccess(), CalendarContactsAuthorizationState::authorized);
    EXPECT_EQ(resolver.requestAccess(), CalendarContactsAuthorizationState::authorized);
    EXPECT_EQ(book->prompts, 1) << "only an undetermined state prompts";
}

TEST_F(CalendarContactResolverTest, AFetchSharesOneMatchPerCardAndKeepsItsLookupAndPictureBudgets)
{
    book->cards["a@x"] = {{"big", "Big", std::string(3'000'000, 'a')}};
    book->cards["a2@x"] = {{"big", "Big", std::string(3'000'000, 'a')}};
    book->cards["b@x"] = {{"middle", "Middle", std::string(2'000'000, 'b')}};
    book->cards["c@x"] = {{"small", "Small", std::string(1'000'000, 'c')}};
    CalendarContactResolver resolver(book, main, {.maximumCacheEntries = 128, .maximumThumbnailBytes = 4'000'000, .maximumCachedThumbnailBytes = 100'000'000});
    CalendarContactEnrichmentSession session(resolver, 4, 4'194'304);
    const auto first = session.resolve(std::string("a@x"));
    const auto same = session.resolve(std::string("a2@x"));
    ASSERT_TRUE(first && same);
    EXPECT_EQ(first->thumbnail, same->thumbnail) << "one picture object per card";
    EXPECT_FALSE(session.resolve(std::string("b@x"))->thumbnail) << "2,000,000 more bytes do not fit";
    EXPECT_TRUE(session.resolve(std::string("c@x"))->thumbnail) << "1,000,000 still do";
    EXPECT_EQ(session.retainedThumbnailByteCount(), 4'000'000);
    EXPECT_FALSE(session.resolve(std::string("d@x"))) << "the fifth lookup is over budget";
    EXPECT_TRUE(session.resolve(std::string("a@x"))) << "an answer of this fetch costs nothing";

    CalendarContactEnrichmentSession none(resolver, -1, -1);
    const int queries = book->queries;
    EXPECT_FALSE(none.resolve(std::string("a@x")));
    EXPECT_EQ(book->queries, queries);

    resolver.contactsDidChange();
    EXPECT_FALSE(session.resolve(std::string("a@x"))) << "after an invalidation the fetch answers nothing";
    UnifiedCalendarEvent event;
    event.nativeMetadata = NativeCalendarEventMetadata{};
    event.nativeMetadata->attendees.push_back({});
    event.nativeMetadata->attendees[0].name = "Anna";
    event.nativeMetadata->attendees[0].contact = *first;
    const auto redacted = session.redactIfInvalidated({event});
    EXPECT_FALSE(redacted[0].nativeMetadata->attendees[0].contact);
    EXPECT_EQ(redacted[0].nativeMetadata->attendees[0].name, "Anna");
}

}  // namespace
}  // namespace tandrel
