#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include <nlohmann/json.hpp>
#include "Support/ListedValuesDetector.hpp"

namespace tandrel {
namespace {

using Code = CloudEgressPrivacyError::Code;

CloudEgressPrivacyProjection projected() {
    auto detector = std::make_shared<testing::ListedValuesDetector>();
    detector->values = {{"Alice Johnson", PrivacyLabel::privatePerson}, {"alice@example.com", PrivacyLabel::privateEmail}};
    return testing::blockingWait(CloudEgressPrivacyGateway{detector}.makeOperation()->project(
                                     {{"transcript", "Alice Johnson: mail alice@example.com"}, {"meeting_title", "Weekly"}}),
                                 BackgroundPool::shared());
}

std::string body(const std::string& transcript, const std::string& title = "Weekly") {
    return nlohmann::json{{"model", "gpt"},
                          {"input", {{{"role", "user"}, {"content", "Title: " + title + "\n" + transcript}}}}}
        .dump();
}

std::optional<Code> violation(const CloudEgressPrivacyDispatchPermit& permit, const CloudEgressRequest& request) {
    try {
        permit.validate(request);
        return std::nullopt;
    } catch (const CloudEgressPrivacyError& error) {
        return error.errorCode();
    }
}

TEST(CloudEgressPrivacyDispatchPermit, LetsOnlyTheProjectedFieldsLeave) {
    const auto projection = projected();
    const CloudEgressPrivacyDispatchPermit permit(projection);
    const std::string projectedTranscript = projection.projection.field("transcript")->text;
    const std::string person = projection.projection.placeholderManifest.placeholders.at(0);
    const auto request = [&](std::string content) {
        return CloudEgressRequest{"POST", "https://api.openai.com/v1/responses",
                                  {{"Content-Type", "application/json"}, {"Authorization", "Bearer sk-abc"}},
                                  std::move(content)};
    };

    struct Case {
        const char* what;
        std::function<CloudEgressRequest()> make;
        std::optional<Code> expected;
    };
    const Case cases[] = {
        {"the projected request", [&] { return request(body(projectedTranscript)); }, std::nullopt},
        {"no body", [&] { auto r = request(""); r.body.reset(); return r; }, Code::requestBodyMissing},
        {"not JSON", [&] { return request("transcript=" + projectedTranscript); }, Code::requestBodyInvalid},
        {"an image item",
         [&] {
             auto document = nlohmann::json::parse(body(projectedTranscript));
             document["input"].push_back({{"type", "input_image"}, {"image_url", "https://example.com/a.png"}});
             return request(document.dump());
         },
         Code::imageEgressForbidden},
        {"a data URL", [&] { return request(body(projectedTranscript + " data:image/png;base64,AAAA")); }, Code::imageEgressForbidden},
        {"a projected field left out", [&] { return request(body(projectedTranscript, "Other")); }, Code::projectedFieldMissingFromBody},
        {"the source text", [&] { return request(body(projectedTranscript + " Alice Johnson: mail alice@example.com")); },
         Code::unfilteredFieldPresent},
        {"a detected value", [&] { return request(body(projectedTranscript + " cc alice@example.com")); }, Code::unfilteredFieldPresent},
        {"a detected value inside a longer word", [&] { return request(body(projectedTranscript + " see Alice Johnsonville")); },
         std::nullopt},
        {"a detected value in a key",
         [&] {
             auto document = nlohmann::json::parse(body(projectedTranscript));
             document["Alice Johnson"] = 1;
             return request(document.dump());
         },
         Code::unfilteredFieldPresent},
        {"a foreign placeholder", [&] { return request(body(projectedTranscript + " [[PRIVATE_PERSON_9_0123456789abcdef]]")); },
         Code::requestContractViolated},
        {"not a POST", [&] { auto r = request(body(projectedTranscript)); r.method = "PUT"; return r; }, Code::requestContractViolated},
        {"a value in the address",
         [&] { auto r = request(body(projectedTranscript)); r.url += "?who=Alice Johnson"; return r; }, Code::requestContractViolated},
        {"a value in a header",
         [&] { auto r = request(body(projectedTranscript)); r.headers.push_back({"X-Note", "alice@example.com"}); return r; },
         Code::unexpectedRequestHeader},
        {"a placeholder in a header",
         [&] { auto r = request(body(projectedTranscript)); r.headers.push_back({"X-Note", person}); return r; },
         Code::unexpectedRequestHeader},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(violation(permit, c.make()), c.expected) << c.what;
    }

    auto forged = permit;
    forged.projectedFields.pop_back();
    EXPECT_EQ(violation(forged, request(body(projectedTranscript))), Code::invalidDispatchReceipt);
}

Task<void> dispatch(CloudEgressRequest request) {
    CloudEgressPrivacyDispatchScope::validateRemoteDispatch(request);
    co_return;
}

TEST(CloudEgressPrivacyDispatchScope, BlocksARemoteRequestWithoutAPermit) {
    const auto projection = projected();
    const CloudEgressRequest request{"POST", "https://api.openai.com/v1/responses", {},
                                     body(projection.projection.field("transcript")->text)};
    try {
        testing::blockingWait(dispatch(request), BackgroundPool::shared());
        ADD_FAILURE() << "sent without a permit";
    } catch (const CloudEgressPrivacyError& error) {
        EXPECT_EQ(error.errorCode(), Code::missingDispatchPermit);
        EXPECT_STREQ(error.what(), "The cloud request did not satisfy the on-device privacy boundary, so it was blocked.");
    }
    EXPECT_FALSE(CloudEgressPrivacyDispatchScope::current());

    // Bound for the operation and what it awaits; gone afterwards.
    testing::blockingWait(CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(projection), dispatch(request)),
                          BackgroundPool::shared());
    auto unfiltered = request;
    unfiltered.body = body("Alice Johnson: mail alice@example.com");
    EXPECT_THROW(testing::blockingWait(CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(projection),
                                                                                   dispatch(unfiltered)),
                                       BackgroundPool::shared()),
                 CloudEgressPrivacyError);
    EXPECT_THROW(testing::blockingWait(dispatch(request), BackgroundPool::shared()), CloudEgressPrivacyError);
}

}  // namespace
}  // namespace tandrel
