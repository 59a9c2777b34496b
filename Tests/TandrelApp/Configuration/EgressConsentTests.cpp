#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TandrelApp/Configuration/EgressConsentRecord.hpp"

namespace tandrel {
namespace {

TEST(CanonicalEndpoint, KeepsOnlyAddressesAConsentCanNameExactly) {
    struct Case {
        const char* url;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"http://localhost:11434", "http://localhost:11434/"},
        {"http://LOCALHOST:11434/api/chat", "http://localhost:11434/api/chat"},
        {"http://127.0.0.1/v1", "http://127.0.0.1:80/v1"},
        {"http://[::1]:1234/v1", "http://[::1]:1234/v1"},
        {"HTTPS://API.OpenAI.com/v1/responses", "https://api.openai.com:443/v1/responses"},
        {"https://example.com", "https://example.com:443/"},
        {"https://example.com:8443/a", "https://example.com:8443/a"},
        {"https://example.com/a b/%7e%2f?q=x y&z=%2f", "https://example.com:443/a%20b/%7E%2F?q=x%20y&z=%2F"},
        {"https://example.com/caf\xC3\xA9?", "https://example.com:443/caf%C3%A9?"},
        {"https://example.com/100%", "https://example.com:443/100%25"},
        // Not an endpoint a consent may bind to.
        {"http://example.com", std::nullopt},
        {"http://127.0.0.2:8080/", std::nullopt},
        {"http://localhost./", std::nullopt},
        {"https://user@example.com/", std::nullopt},
        {"https://user:secret@example.com/", std::nullopt},
        {"https://example.com/#section", std::nullopt},
        {"https://example.com/a#", std::nullopt},
        {"ftp://example.com/", std::nullopt},
        {"localhost:11434", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://example.com:/", std::nullopt},
        {"https://example.com:65536/", std::nullopt},
        {"https://example.com:44a/", std::nullopt},
        {"https://exa mple.com/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EgressDestinationFingerprint::canonicalEndpoint(c.url), c.canonical) << c.url;
    }
}

EgressDestinationFingerprint openAI() { return {1, "openai", "https://api.openai.com:443/v1/responses", "openai-responses"}; }

EgressConsentRecord grant(std::set<EgressDataClass> classes) {
    return {1, "0F8FAD5B-D9CB-469F-A165-70867728950E", openAI(), std::move(classes)};
}

TEST(EgressConsentRecordAuthorizes, ASubsetOfItsClassesForAnEqualDestinationOnly) {
    const auto record = grant({EgressDataClass::meetingTranscript, EgressDataClass::meetingNotesAndMetadata});
    EXPECT_TRUE(record.authorizes({EgressDataClass::meetingTranscript}, openAI()));
    EXPECT_TRUE(record.authorizes({EgressDataClass::meetingTranscript, EgressDataClass::meetingNotesAndMetadata}, openAI()));
    EXPECT_FALSE(record.authorizes({EgressDataClass::meetingTranscript, EgressDataClass::meetingVisualContext}, openAI()));

    struct Change {
        const char* what;
        void (*apply)(EgressDestinationFingerprint&);
    };
    const Change changes[] = {
        {"endpoint", [](EgressDestinationFingerprint& f) { f.endpoint = "https://api.openai.com:443/v1/chat/completions"; }},
        {"port", [](EgressDestinationFingerprint& f) { f.endpoint = "https://api.openai.com:8443/v1/responses"; }},
        {"wire format", [](EgressDestinationFingerprint& f) { f.wireFormat = "openai-chat"; }},
        {"provider", [](EgressDestinationFingerprint& f) { f.providerID = "openrouter"; }},
        {"schema version", [](EgressDestinationFingerprint& f) { f.schemaVersion = 2; }},
    };
    for (const Change& change : changes) {
        auto other = openAI();
        change.apply(other);
        EXPECT_FALSE(record.authorizes({EgressDataClass::meetingTranscript}, other)) << change.what;
        // The same change on both sides leaves a destination that is equal but, for the version,
        // no longer current.
        auto changedRecord = record;
        changedRecord.destination = other;
        EXPECT_EQ(changedRecord.authorizes({EgressDataClass::meetingTranscript}, other), other.schemaVersion == 1) << change.what;
    }
}

TEST(EgressConsentRecordAuthorizes, NothingThatIsNotWellFormedAndCurrent) {
    auto future = grant({EgressDataClass::meetingTranscript});
    future.schemaVersion = 2;
    EXPECT_FALSE(future.authorizes({EgressDataClass::meetingTranscript}, openAI()));

    struct Case {
        const char* what;
        EgressDestinationFingerprint fingerprint;
    };
    const Case malformed[] = {
        {"endpoint not canonical", {1, "openai", "https://API.openai.com/v1/responses", "openai-responses"}},
        {"plain http to a remote host", {1, "openai", "http://api.openai.com:80/v1/responses", "openai-responses"}},
        {"provider in capitals", {1, "OpenAI", "https://api.openai.com:443/v1/responses", "openai-responses"}},
        {"empty provider", {1, "", "https://api.openai.com:443/v1/responses", "openai-responses"}},
        {"wire format with a space", {1, "openai", "https://api.openai.com:443/v1/responses", "openai responses"}},
        {"empty wire format", {1, "openai", "https://api.openai.com:443/v1/responses", ""}},
    };
    for (const Case& c : malformed) {
        EXPECT_FALSE(c.fingerprint.isWellFormedAndCurrent()) << c.what;
        EgressConsentRecord record{1, "0F8FAD5B-D9CB-469F-A165-70867728950E", c.fingerprint, {EgressDataClass::meetingTranscript}};
        EXPECT_FALSE(record.authorizes({EgressDataClass::meetingTranscript}, c.fingerprint)) << c.what;
    }
    EXPECT_TRUE(openAI().isWellFormedAndCurrent());
}

}  // namespace
}  // namespace tandrel
