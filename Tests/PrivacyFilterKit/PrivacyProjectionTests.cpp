#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <variant>
#include <regex>
#include <stdexcept>
#include <string>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholder.hpp"
#include "PrivacyFilterKit/PrivacyValueOccurrences.hpp"
#include "Support/ListedValuesDetector.hpp"

namespace tandrel {
namespace {

using Code = CloudEgressPrivacyError::Code;

struct Projector {
    std::shared_ptr<testing::ListedValuesDetector> detector = std::make_shared<testing::ListedValuesDetector>();
    std::shared_ptr<CloudEgressPrivacyOperation> operation = CloudEgressPrivacyGateway{detector}.makeOperation();

    CloudEgressPrivacyProjection project(std::vector<CloudEgressPrivacyField> fields) {
        return testing::blockingWait(operation->project(std::move(fields)), BackgroundPool::shared());
    }

    Code failure(std::vector<CloudEgressPrivacyField> fields) {
        try {
            project(std::move(fields));
        } catch (const CloudEgressPrivacyError& error) {
            return error.errorCode();
        }
        ADD_FAILURE() << "the projection succeeded";
        return Code::modelUnavailable;
    }
};

std::string text(const CloudEgressPrivacyProjection& projection, const std::string& id) {
    return projection.projection.field(id).value().text;
}

TEST(CloudEgressPrivacyOperation, ReplacesFoundValuesBySessionPlaceholdersAndKeepsThemForTheOperation) {
    Projector projector;
    projector.detector->values = {{"Alice Johnson", PrivacyLabel::privatePerson}, {"alice@example.com", PrivacyLabel::privateEmail}};
    const auto first = projector.project({{"transcript", "Alice Johnson wrote to alice@example.com."}, {"meeting_title", "Sync"}});

    const std::string nonce = projector.operation->session()->nonce();
    EXPECT_TRUE(std::regex_match(nonce, std::regex("[0-9a-f]{16}")));
    EXPECT_EQ(text(first, "transcript"),
              "[[PRIVATE_PERSON_1_" + nonce + "]] wrote to [[PRIVATE_EMAIL_1_" + nonce + "]].");
    EXPECT_EQ(text(first, "meeting_title"), "Sync");
    EXPECT_EQ(first.projection.placeholderManifest.placeholders,
              (std::vector<std::string>{"[[PRIVATE_PERSON_1_" + nonce + "]]", "[[PRIVATE_EMAIL_1_" + nonce + "]]"}));
    EXPECT_EQ(first.sensitiveSourceValues, (std::vector<std::string>{"Alice Johnson", "alice@example.com"}));
    EXPECT_EQ(first.projection.receipt.fieldIDs, (std::vector<std::string>{"transcript", "meeting_title"}));
    EXPECT_FALSE(projector.detector->calls.empty());
    EXPECT_EQ(projector.detector->calls.size(), 1u) << "all fields go to the detector in one call";

    // A later request of the same operation: the detector no longer finds the name, yet its
    // repeat gets the same placeholder; a new person gets the next number.
    projector.detector->values = {{"Bob", PrivacyLabel::privatePerson}};
    const auto second = projector.project({{"chat_user", "Bob asked Alice Johnson."}});
    EXPECT_EQ(text(second, "chat_user"),
              "[[PRIVATE_PERSON_2_" + nonce + "]] asked [[PRIVATE_PERSON_1_" + nonce + "]].");

    // Another operation has its own session: other placeholders for the same value.
    Projector other;
    other.detector->values = {{"Alice Johnson", PrivacyLabel::privatePerson}};
    EXPECT_EQ(text(other.project({{"t", "Alice Johnson"}}), "t"),
              "[[PRIVATE_PERSON_1_" + other.operation->session()->nonce() + "]]");
    EXPECT_NE(other.operation->session()->nonce(), nonce);
}

TEST(CloudEgressPrivacyOperation, ReplacesAValueFoundInOneFieldWhereverItOccurs) {
    Projector projector;
    projector.detector->values = {{"Alice Johnson", PrivacyLabel::privatePerson}, {"Alice", PrivacyLabel::privatePerson}};
    projector.detector->onlyText = 0;
    const auto projection = projector.project({{"transcript", "Alice Johnson: hello"}, {"existing_notes", "Ask Alice Johnson, then Alice."}});
    const std::string nonce = projector.operation->session()->nonce();
    EXPECT_EQ(text(projection, "transcript"), "[[PRIVATE_PERSON_1_" + nonce + "]]: hello");
    // The longer value wins where both occur; the shorter one is replaced on its own.
    EXPECT_EQ(text(projection, "existing_notes"),
              "Ask [[PRIVATE_PERSON_1_" + nonce + "]], then [[PRIVATE_PERSON_2_" + nonce + "]].");
}

TEST(PrivacyValueOccurrences, FindsAValueOnlyWhereItStandsAlone) {
    struct Case {
        const char* text;
        const char* value;
        std::vector<std::size_t> found;
    };
    const Case cases[] = {
        {"Al, hi Al", "Al", {0, 7}},
        {"Always ask Alan", "Al", {}},
        {"mailto:bob@example.com.", "bob@example.com", {7}},
        {"Bj\xC3\xB6rn and Bj\xC3\xB6rnsson", "Bj\xC3\xB6rn", {0}},
        {"<<x>>", "<x>", {1}},
        {"Al\xE2\x80\x94then", "Al", {0}},
        {"Ala\xCC\x81", "Ala", {}},
        {"anything", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrivacyValueOccurrences::find(c.text, c.value), c.found) << c.text;
        EXPECT_EQ(PrivacyValueOccurrences::contains(c.text, c.value), !c.found.empty()) << c.text;
    }

    // A short name found once is replaced where it recurs alone, never inside other words.
    Projector projector;
    projector.detector->values = {{"Al", PrivacyLabel::privatePerson}};
    projector.detector->onlyText = 0;
    const auto projection = projector.project({{"a", "Al: hi"}, {"b", "Always ask Al."}});
    EXPECT_EQ(text(projection, "b"), "Always ask [[PRIVATE_PERSON_1_" + projector.operation->session()->nonce() + "]].");
}

// Holds every detection until released and counts how many were in progress at once.
class HeldDetector final : public PrivacyFilterSpanDetecting {
public:
    Latch<std::monostate> release;
    std::atomic<int> inProgress{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> calls{0};

    Task<std::vector<std::vector<PrivacyFilterSpan>>> detectSpans(std::vector<std::string> texts) override {
        const int now = ++inProgress;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        ++calls;
        co_await release.wait();
        --inProgress;
        std::vector<std::vector<PrivacyFilterSpan>> result;
        for (const auto& text : texts) {
            std::vector<PrivacyFilterSpan> spans;
            if (const auto at = text.find("Alice"); at != std::string::npos && calls == 1) {
                spans.push_back({at, at + 5, PrivacyLabel::privatePerson});
            }
            result.push_back(std::move(spans));
        }
        co_return result;
    }
};

TEST(CloudEgressPrivacyOperation, ProjectsOneRequestAtATimeSoALaterOneKnowsTheEarliersEntities) {
    const auto detector = std::make_shared<HeldDetector>();
    const auto operation = CloudEgressPrivacyGateway{detector}.makeOperation();
    auto first = operation->project({{"a", "Alice here"}});
    auto second = operation->project({{"b", "and Alice"}});
    first.start(BackgroundPool::shared());
    second.start(BackgroundPool::shared());
    while (detector->calls.load() == 0) {
        std::this_thread::yield();
    }
    // Time enough for the second request to reach the detector, were it let through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(detector->calls.load(), 1);
    detector->release.resolve({});
    const auto firstProjection = testing::blockingWait(first, BackgroundPool::shared());
    const auto secondProjection = testing::blockingWait(second, BackgroundPool::shared());
    EXPECT_EQ(detector->mostAtOnce.load(), 1);
    EXPECT_EQ(detector->calls.load(), 2);
    // Whichever ran second found nothing itself and still replaced the name.
    const std::string placeholder = "[[PRIVATE_PERSON_1_" + operation->session()->nonce() + "]]";
    EXPECT_EQ(firstProjection.projection.field("a")->text, placeholder + " here");
    EXPECT_EQ(secondProjection.projection.field("b")->text, "and " + placeholder);
}

TEST(CloudEgressPrivacyOperation, MapsDetectorAndProjectionFailures) {
    Projector unavailable;
    unavailable.detector->failure = [] { throw CloudEgressPrivacyError(Code::modelUnavailable); };
    EXPECT_EQ(unavailable.failure({{"t", "x"}}), Code::modelUnavailable);

    Projector broken;
    broken.detector->failure = [] { throw std::runtime_error("boom"); };
    EXPECT_EQ(broken.failure({{"t", "x"}}), Code::inferenceFailed);

    Projector tooMany;
    tooMany.detector->extraResults = 1;
    EXPECT_EQ(tooMany.failure({{"t", "x"}}), Code::invalidInferenceShape);

    Projector cancelled;
    cancelled.detector->failure = [] { throw CancellationError(); };
    EXPECT_THROW(cancelled.project({{"t", "x"}}), CancellationError);
}

}  // namespace
}  // namespace tandrel
