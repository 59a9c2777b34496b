// The update delegate's state machine under a hand-moved clock.
#include <gtest/gtest.h>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/GlintUpdateDelegate.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

UpdateFrameworkError frameworkError(std::int64_t code, bool noUpdateReason = false)
{
    return {UpdateFrameworkError::frameworkDomain, code, noUpdateReason, "error " + std::to_string(code)};
}

class GlintUpdateDelegateTest : public ::testing::Test {
protected:
    void advance(Clock::Duration delay)
    {
        clock.advance(delay);
        main.runUntilIdle();
    }
    const GlintUpdateStatus& status() const { return state.glintUpdateStatus(); }

    ManualExecutor main;
    ManualClock clock;
    AppState state{main};
    int guidanceShown = 0;
    GlintUpdateDelegate delegate{state, main, clock, [this](const std::string& title, const std::string&) {
                                     EXPECT_EQ(title, "Update did not finish");
                                     ++guidanceShown;
                                 }};
};

TEST_F(GlintUpdateDelegateTest, ACheckThatNeverReportsReturnsToTheEarlierStatusUnlessSomethingNewerHappened)
{
    state.setGlintUpdateStatus(GlintUpdateStatus::available("2.0"));
    delegate.checkMayBePerformed();
    EXPECT_EQ(status(), GlintUpdateStatus::checking());
    advance(29s);
    EXPECT_EQ(status(), GlintUpdateStatus::checking());
    advance(1s);
    EXPECT_EQ(status(), GlintUpdateStatus::available("2.0"));

    // A busy state comes back as idle; a second check makes the first one's restore do nothing.
    state.setGlintUpdateStatus(GlintUpdateStatus::busy("working"));
    delegate.checkMayBePerformed();
    advance(20s);
    delegate.checkMayBePerformed();
    advance(10s);
    EXPECT_EQ(status(), GlintUpdateStatus::checking());
    advance(20s);
    EXPECT_EQ(status(), GlintUpdateStatus::idle());

    // A report in between wins.
    delegate.checkMayBePerformed();
    delegate.validUpdateFound("3.0");
    advance(30s);
    EXPECT_EQ(status(), GlintUpdateStatus::available("3.0"));
}

TEST_F(GlintUpdateDelegateTest, ReportsBecomeStatuses)
{
    struct Case {
        const char* name;
        std::function<void()> report;
        GlintUpdateStatus expected;
    };
    const Case cases[] = {
        {"no update by code", [&] { delegate.noUpdateFound(frameworkError(1001)); }, GlintUpdateStatus::upToDate()},
        {"no update by reason", [&] { delegate.noUpdateFound(frameworkError(7, true)); }, GlintUpdateStatus::upToDate()},
        {"other domain", [&] { delegate.noUpdateFound({"elsewhere", 1001, true, "offline"}); },
         GlintUpdateStatus::failed("offline")},
        {"downloaded", [&] { delegate.updateDownloaded("2.1"); }, GlintUpdateStatus::downloaded("2.1")},
        {"skip", [&] { delegate.userMadeChoice(GlintUpdateDelegate::UserChoice::skip, "2.1", true); },
         GlintUpdateStatus::idle()},
        {"dismiss downloaded", [&] { delegate.userMadeChoice(GlintUpdateDelegate::UserChoice::dismiss, "2.1", true); },
         GlintUpdateStatus::downloaded("2.1")},
        {"dismiss offered", [&] { delegate.userMadeChoice(GlintUpdateDelegate::UserChoice::dismiss, "2.1", false); },
         GlintUpdateStatus::available("2.1")},
        {"install", [&] { delegate.userMadeChoice(GlintUpdateDelegate::UserChoice::install, "2.1", false); },
         GlintUpdateStatus::installing("2.1")},
        {"finished with error", [&] { delegate.cycleFinished(frameworkError(2)); }, GlintUpdateStatus::failed("error 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.setGlintUpdateStatus(GlintUpdateStatus::checking());
        c.report();
        EXPECT_EQ(status(), c.expected);
    }
    // Finishing without an error only records when.
    state.setGlintUpdateStatus(GlintUpdateStatus::available("2.2"));
    delegate.cycleFinished(std::nullopt);
    EXPECT_EQ(status(), GlintUpdateStatus::available("2.2"));
    EXPECT_TRUE(state.glintLastCheckedAt().has_value());
}

TEST_F(GlintUpdateDelegateTest, AnInstallationFailureShowsTheGuidanceAtMostOnceAMinute)
{
    delegate.cycleAborted(frameworkError(4005));
    EXPECT_EQ(status(), GlintUpdateStatus::failed("error 4005"));
    advance(300ms);
    EXPECT_EQ(guidanceShown, 0);
    advance(100ms);
    EXPECT_EQ(guidanceShown, 1);

    advance(30s);
    delegate.cycleAborted(frameworkError(4005));
    advance(1s);
    EXPECT_EQ(guidanceShown, 1);
    advance(30s);
    delegate.cycleAborted(frameworkError(4013));
    advance(1s);
    EXPECT_EQ(guidanceShown, 2);

    advance(61s);
    delegate.cycleAborted(frameworkError(4007));
    advance(1s);
    EXPECT_EQ(guidanceShown, 2);
}

TEST(GlintUpdateDelegateLifetimeTest, ATimerThatFiresAfterTheDelegateIsGoneDoesNothing)
{
    ManualExecutor main;
    ManualClock clock;
    AppState state{main};
    int guidanceShown = 0;
    {
        GlintUpdateDelegate delegate{state, main, clock, [&](const std::string&, const std::string&) { ++guidanceShown; }};
        delegate.checkMayBePerformed();
        delegate.cycleAborted(frameworkError(4005));
    }
    clock.advance(31s);
    main.runUntilIdle();
    EXPECT_EQ(guidanceShown, 0);
    EXPECT_EQ(state.glintUpdateStatus(), GlintUpdateStatus::failed("error 4005"));
}

}  // namespace
}  // namespace tandrel
