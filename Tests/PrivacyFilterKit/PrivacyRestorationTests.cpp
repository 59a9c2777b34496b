#include <gtest/gtest.h>

#include <string>

#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyFilterSession.hpp"
#include "PrivacyFilterKit/PrivacyPlaceholderManifest.hpp"

namespace tandrel {
namespace {

using Mode = PrivacyRestorationMode;

// A session that has projected a person, an e-mail address and an account number.
struct Projected {
    PrivacyFilterSession session;
    PrivacyProjection projection;
    std::string person, email, account;

    Projected() {
        const std::string text = "Alice Johnson <alice@example.com> GB29NWBK60161331926819";
        projection = session.project({{"t", text}}, {{{0, 13, PrivacyLabel::privatePerson},
                                                      {15, 32, PrivacyLabel::privateEmail},
                                                      {34, text.size(), PrivacyLabel::accountNumber}}});
        person = projection.placeholderManifest.placeholders.at(0);
        email = projection.placeholderManifest.placeholders.at(1);
        account = projection.placeholderManifest.placeholders.at(2);
    }
};

TEST(PrivacyFilterSessionRestore, PutsBackExactlyTheAllowedLabels) {
    Projected p;
    ASSERT_EQ(p.projection.fields.at(0).text, p.person + " <" + p.email + "> " + p.account);
    const std::string answer = "Notes: " + p.person + " (" + p.email + ") paid from " + p.account + ".";

    EXPECT_EQ(p.session.restore(answer, Mode::exact, allPrivacyLabels()),
              "Notes: Alice Johnson (alice@example.com) paid from GB29NWBK60161331926819.");
    // Notes never get account numbers or secrets back.
    EXPECT_EQ(p.session.restore(answer, Mode::exactKnownOnly, restorableIntoNotesPrivacyLabels()),
              "Notes: Alice Johnson (alice@example.com) paid from " + p.account + ".");
    EXPECT_EQ(p.session.restore("no placeholders", Mode::exact, allPrivacyLabels()), "no placeholders");
}

TEST(PrivacyFilterSessionRestore, ExactRefusesPlaceholdersTheSessionDoesNotKnow) {
    Projected p;
    const std::string nonce = p.session.nonce();
    const std::string unknown[] = {
        "[[PRIVATE_PERSON_7_" + nonce + "]]",         // a number the session never gave
        "[[PRIVATE_PERSON_1_0123456789abcdef]]",      // another session's
        "[[private_person_1_" + nonce + "]]",         // re-cased by the model
        "[[PRIVATE_PERSON_1_" + nonce + "]",          // a bracket lost
        "[[ SECRET ]]",                               // invented
        "PERSON_1_" + nonce,                          // the nonce outside any placeholder
    };
    for (const std::string& token : unknown) {
        const std::string answer = p.person + " and " + token;
        EXPECT_THROW(
            {
                try {
                    p.session.restore(answer, Mode::exact, allPrivacyLabels());
                } catch (const CloudEgressPrivacyError& error) {
                    EXPECT_EQ(error.errorCode(), CloudEgressPrivacyError::Code::placeholderContractViolated);
                    throw;
                }
            },
            CloudEgressPrivacyError)
            << token;
        // Known-only restores what it knows and leaves the rest.
        EXPECT_EQ(p.session.restore(answer, Mode::exactKnownOnly, allPrivacyLabels()), "Alice Johnson and " + token) << token;
    }
    // Lenient also takes a placeholder back that the model re-spaced or re-cased.
    EXPECT_EQ(p.session.restore("[[ private_person_1_" + nonce + " ]]", Mode::lenient, allPrivacyLabels()), "Alice Johnson");
}

TEST(PrivacyPlaceholderManifest, ComparesTheAnswersPlaceholdersWithTheProjections) {
    Projected p;
    const auto& manifest = p.projection.placeholderManifest;
    struct Case {
        std::string answer;
        bool sequence;
        bool multiset;
    };
    const Case cases[] = {
        {p.person + " " + p.email + " " + p.account, true, true},
        {p.email + " " + p.person + " " + p.account, false, true},
        {p.person + " " + p.account, false, false},
        {p.person + " " + p.email + " " + p.account + " " + p.person, false, false},
        {p.person + " " + p.email + " " + p.account + " [[PRIVATE_URL_1_0123456789abcdef]]", false, false},
        {p.person + " " + p.email + " " + p.account + " [[SECRET", false, false},
    };
    for (const Case& c : cases) {
        const auto passes = [&](PrivacyPlaceholderValidationMode mode) {
            try {
                manifest.validate(c.answer, mode);
                return true;
            } catch (const CloudEgressPrivacyError&) {
                return false;
            }
        };
        EXPECT_EQ(passes(PrivacyPlaceholderValidationMode::exactSequence), c.sequence) << c.answer;
        EXPECT_EQ(passes(PrivacyPlaceholderValidationMode::exactMultiset), c.multiset) << c.answer;
    }
    EXPECT_TRUE(PrivacyPlaceholderManifest::containsPlaceholderNamespace("see [[ private_date_3"));
    EXPECT_TRUE(PrivacyPlaceholderManifest::containsPlaceholderNamespace(p.person));
    EXPECT_FALSE(PrivacyPlaceholderManifest::containsPlaceholderNamespace("[[not a placeholder]] PRIVATE_PERSON"));
}

TEST(PrivacyFilterSessionProject, RefusesSpansOutsideTheTextOrInsideACharacter) {
    PrivacyFilterSession session;
    const std::string text = "caf\xC3\xA9 Bob";
    struct Case {
        PrivacyFilterSpan span;
        bool valid;
    };
    const Case cases[] = {
        {{6, 9, PrivacyLabel::privatePerson}, true},
        {{0, 5, PrivacyLabel::privatePerson}, true},
        {{0, 4, PrivacyLabel::privatePerson}, false},
        {{4, 9, PrivacyLabel::privatePerson}, false},
        {{6, 10, PrivacyLabel::privatePerson}, false},
        {{7, 6, PrivacyLabel::privatePerson}, false},
    };
    for (const Case& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(session.project({{"t", text}}, {{c.span}})) << c.span.start << "-" << c.span.end;
        } else {
            EXPECT_THROW(session.project({{"t", text}}, {{c.span}}), CloudEgressPrivacyError) << c.span.start << "-" << c.span.end;
        }
    }
    EXPECT_THROW(session.project({{"t", text}}, {}), CloudEgressPrivacyError);
    // White space at a span's edges stays in the text.
    const auto projection = session.project({{"t", text}}, {{{5, 9, PrivacyLabel::privatePerson}}});
    EXPECT_EQ(projection.fields.at(0).text, "caf\xC3\xA9 [[PRIVATE_PERSON_1_" + session.nonce() + "]]");
}

}  // namespace
}  // namespace tandrel
