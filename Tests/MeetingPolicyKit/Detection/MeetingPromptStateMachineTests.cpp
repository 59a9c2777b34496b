#include "MeetingPolicyKit/Detection/MeetingPromptStateMachine.hpp"

#include "DetectionTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tandrel {
namespace {

using Action = MeetingPromptDecision::Action;
using Reason = MeetingPromptDecision::Reason;
using Evidence = MeetingCandidate::Evidence;

const MeetingPromptVisibility hidden{.isVisible = false, .currentPromptID = std::nullopt, .shownAt = std::nullopt};

MeetingPromptVisibility visible(std::optional<std::string> id) {
    return {.isVisible = true, .currentPromptID = std::move(id), .shownAt = std::nullopt};
}

const MeetingCandidate browserTab = candidateWith("zoom:zoom.us/j/1", {Evidence::browserURL});
const MeetingCandidate otherTab = candidateWith("zoom:zoom.us/j/2", {Evidence::browserURL});

// The service's delays: 1.0 s, 2.5 s and a 120 s cooldown.
class MeetingPromptStateMachineTest : public testing::Test {
protected:
    MeetingPromptDecision pass(const std::optional<MeetingCandidate>& candidate, double seconds,
                               const MeetingPromptVisibility& visibility = hidden) {
        return machine.evaluate(candidate, true, false, false, false, visibility, at(seconds));
    }

    std::pair<Action, Reason> outcome(const std::optional<MeetingCandidate>& candidate, double seconds,
                                      const MeetingPromptVisibility& visibility = hidden) {
        const auto decision = pass(candidate, seconds, visibility);
        return {decision.action, decision.reason};
    }

    MeetingPromptStateMachine machine{1.0, 2.5, 120};
};

TEST_F(MeetingPromptStateMachineTest, ShowsABrowserCandidateExactlyAfterItsStabilityDelay) {
    EXPECT_EQ(outcome(browserTab, 0), std::pair(Action::none, Reason::candidatePending));
    EXPECT_EQ(outcome(browserTab, 0.5), std::pair(Action::none, Reason::candidatePending));
    const auto decision = pass(browserTab, 1.0);
    EXPECT_EQ(decision, (MeetingPromptDecision{Action::show, browserTab, Reason::eligible}));
}

TEST_F(MeetingPromptStateMachineTest, WeakEvidenceWaitsLonger) {
    const auto weak = candidateWith("app:us.zoom.xos:session:1", {Evidence::dedicatedApp, Evidence::micActive});
    const auto audio = candidateWith("app:us.zoom.xos:session:2", {Evidence::audioInputProcess});
    EXPECT_EQ(machine.stabilityDelay(weak), 2.5);
    EXPECT_EQ(machine.stabilityDelay(audio), 1.0);
    EXPECT_EQ(outcome(weak, 0).second, Reason::candidatePending);
    EXPECT_EQ(outcome(weak, 2.4).second, Reason::candidatePending);
    EXPECT_EQ(outcome(weak, 2.5).second, Reason::eligible);
}

TEST_F(MeetingPromptStateMachineTest, ADifferentCandidateRestartsTheClock) {
    pass(browserTab, 0);
    EXPECT_EQ(outcome(otherTab, 0.9).second, Reason::candidatePending);
    EXPECT_EQ(outcome(otherTab, 1.8).second, Reason::candidatePending);
    EXPECT_EQ(outcome(otherTab, 1.9).second, Reason::eligible);
}

TEST_F(MeetingPromptStateMachineTest, InterruptingPassesRestartTheClock) {
    struct Interruption {
        const char* name;
        bool noCandidate, starting, calendarNotice;
    };
    for (const auto& interruption : std::vector<Interruption>{{"no candidate", true, false, false},
                                                              {"recording starts", false, true, false},
                                                              {"calendar notice", false, false, true}}) {
        MeetingPromptStateMachine fresh(1.0, 2.5, 120);
        fresh.evaluate(browserTab, true, false, false, false, hidden, at(0));
        fresh.evaluate(interruption.noCandidate ? std::nullopt : std::optional(browserTab), true, false,
                       interruption.starting, interruption.calendarNotice, hidden, at(0.5));
        EXPECT_EQ(fresh.evaluate(browserTab, true, false, false, false, hidden, at(1.0)).reason,
                  Reason::candidatePending)
            << interruption.name;
        EXPECT_EQ(fresh.evaluate(browserTab, true, false, false, false, hidden, at(2.0)).reason, Reason::eligible)
            << interruption.name;
    }
}

TEST_F(MeetingPromptStateMachineTest, HoldingRowsHideAVisiblePromptAndCarryTheirCandidate) {
    struct Row {
        bool enabled, recording, starting, notice, hasCandidate;
        Reason reason;
        bool carriesCandidate;
    };
    const std::vector<Row> rows{
        {false, false, false, false, true, Reason::disabled, false},
        {true, true, false, false, true, Reason::recording, true},
        {true, false, true, false, true, Reason::recording, true},
        {true, false, false, true, true, Reason::calendarNotificationVisible, true},
        {true, false, false, false, false, Reason::noCandidate, false},
    };
    for (const auto& row : rows) {
        for (const bool promptVisible : {false, true}) {
            MeetingPromptStateMachine fresh(1.0, 2.5, 120);
            const auto candidate = row.hasCandidate ? std::optional(browserTab) : std::nullopt;
            const auto decision = fresh.evaluate(candidate, row.enabled, row.recording, row.starting, row.notice,
                                                 promptVisible ? visible(otherTab.id) : hidden, at(0));
            EXPECT_EQ(decision.action, promptVisible ? Action::hide : Action::none) << rawValue(row.reason);
            EXPECT_EQ(decision.reason, row.reason);
            EXPECT_EQ(decision.candidate, row.carriesCandidate ? candidate : std::nullopt) << rawValue(row.reason);
        }
    }
}

TEST_F(MeetingPromptStateMachineTest, UserDismissalSuppressesTheIdentityForGood) {
    const auto sameMeetingNewID = candidateWith("other-id", {Evidence::browserURL}, browserTab.suppressionID);
    machine.markUserDismissed(browserTab);
    for (const double seconds : {0.0, 5.0, 500.0}) {
        EXPECT_EQ(outcome(browserTab, seconds), std::pair(Action::none, Reason::userDismissedSuppression));
        EXPECT_EQ(outcome(sameMeetingNewID, seconds).second, Reason::userDismissedSuppression);
    }
}

TEST_F(MeetingPromptStateMachineTest, AutoDismissedBrowserMeetingReturnsWhenItsWindowEnds) {
    machine.markAutoDismissed(browserTab, at(10));
    EXPECT_EQ(outcome(browserTab, 10), std::pair(Action::none, Reason::autoDismissedSuppression));
    EXPECT_EQ(outcome(browserTab, 129.999).second, Reason::autoDismissedSuppression);
    EXPECT_EQ(outcome(browserTab, 130), std::pair(Action::none, Reason::candidatePending));
    EXPECT_EQ(outcome(browserTab, 131), std::pair(Action::show, Reason::eligible));
}

TEST_F(MeetingPromptStateMachineTest, AutoDismissalWithoutABrowserOrOfAMeetingSessionNeverExpires) {
    const auto session = candidateWith("meeting-session:42", {Evidence::browserURL});
    const auto app = candidateWith("app:us.zoom.xos:session:1", {Evidence::audioInputProcess});
    machine.markAutoDismissed(session, at(0));
    machine.markAutoDismissed(app, at(0));
    for (const double seconds : {121.0, 1e7}) {
        EXPECT_EQ(outcome(session, seconds).second, Reason::autoDismissedSuppression);
        EXPECT_EQ(outcome(app, seconds).second, Reason::autoDismissedSuppression);
    }
}

TEST_F(MeetingPromptStateMachineTest, UserDismissalReplacesAnAutoDismissal) {
    machine.markAutoDismissed(browserTab, at(0));
    machine.markUserDismissed(browserTab);
    EXPECT_EQ(outcome(browserTab, 1).second, Reason::userDismissedSuppression);
    EXPECT_EQ(outcome(browserTab, 200).second, Reason::userDismissedSuppression);
}

TEST_F(MeetingPromptStateMachineTest, VisiblePromptOfTheCandidateLeavesTheClockAlone) {
    pass(browserTab, 0);
    EXPECT_EQ(outcome(browserTab, 0.5, visible(browserTab.id)), std::pair(Action::none, Reason::promptAlreadyVisible));
    EXPECT_EQ(machine.visiblePromptID(), browserTab.id);
    EXPECT_EQ(outcome(browserTab, 1.0).second, Reason::eligible);  // hidden again; clock from 0
}

TEST_F(MeetingPromptStateMachineTest, HiddenReportOfAnotherPromptKeepsTheRememberedOne) {
    machine.markShown(browserTab);
    const MeetingPromptVisibility hiddenOther{.isVisible = false, .currentPromptID = otherTab.id, .shownAt = {}};
    EXPECT_EQ(outcome(browserTab, 0, hiddenOther).second, Reason::promptAlreadyVisible);
    const MeetingPromptVisibility hiddenSame{.isVisible = false, .currentPromptID = browserTab.id, .shownAt = {}};
    EXPECT_EQ(outcome(browserTab, 1, hiddenSame).second, Reason::candidatePending);
    EXPECT_EQ(machine.visiblePromptID(), std::nullopt);
}

TEST_F(MeetingPromptStateMachineTest, StableCandidateIsOfferedOverAnotherVisiblePrompt) {
    pass(browserTab, 0, visible(otherTab.id));
    EXPECT_EQ(outcome(browserTab, 1, visible(otherTab.id)), std::pair(Action::show, Reason::eligible));
}

TEST_F(MeetingPromptStateMachineTest, VisibleWithoutAnIDCountsAsNoPrompt) {
    machine.markShown(browserTab);
    EXPECT_EQ(outcome(std::nullopt, 0, visible(std::nullopt)), std::pair(Action::none, Reason::noCandidate));
}

TEST_F(MeetingPromptStateMachineTest, ClosedPromptIsOfferedAgainAfterItsDelay) {
    machine.markShown(browserTab);
    machine.markClosed(browserTab);
    EXPECT_EQ(machine.visiblePromptID(), std::nullopt);
    EXPECT_EQ(outcome(browserTab, 0).second, Reason::candidatePending);
    EXPECT_EQ(outcome(browserTab, 1).second, Reason::eligible);
}

TEST(MeetingPromptStateMachine, ZeroDelaysOfferAtOnce) {
    MeetingPromptStateMachine machine(0, 0, 120);
    const auto weak = candidateWith("cal:1", {Evidence::calendarEvent});
    EXPECT_EQ(machine.evaluate(weak, true, false, false, false, hidden, at(0)),
              (MeetingPromptDecision{Action::show, weak, Reason::eligible}));
}

TEST(MeetingPromptStateMachine, WeakDelayIsNeverBelowTheCandidateDelay) {
    MeetingPromptStateMachine machine(3.0, 1.0, 120);
    EXPECT_EQ(machine.candidateStabilityDelay(), 3.0);
    EXPECT_EQ(machine.weakEvidenceStabilityDelay(), 3.0);
}

TEST(MeetingPromptDecisionTokens, RoundTripAndRejectOthers) {
    EXPECT_EQ(rawValue(Reason::calendarNotificationVisible), "calendarNotificationVisible");
    EXPECT_EQ(fromRawValue<Reason>("userDismissedSuppression"), Reason::userDismissedSuppression);
    EXPECT_EQ(fromRawValue<Action>("show"), Action::show);
    EXPECT_EQ(fromRawValue<Action>("Show"), std::nullopt);
    EXPECT_EQ(fromRawValue<Reason>("pending"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
