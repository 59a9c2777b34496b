#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "ApplicationTestSupport.hpp"
#include "TandrelApp/Application/ApplicationQuitInterceptor.hpp"

namespace tandrel {
namespace {

// The session manager ends a session with a quit event to the application object.
TEST(ApplicationQuitInterceptor, AQuitFromOutsideStartsTheOrderedQuitAndOnlyAFinishedOneEndsTheLoop)
{
    QCoreApplication& application = testing::offscreenApplication();
    bool finished = false;
    int orderedQuits = 0;
    ApplicationQuitInterceptor interceptor(application, [&] { return finished; }, [&] { ++orderedQuits; });

    QEvent quit(QEvent::Quit);
    EXPECT_TRUE(QCoreApplication::sendEvent(&application, &quit));
    EXPECT_FALSE(quit.isAccepted());
    EXPECT_EQ(orderedQuits, 0) << "started on a later turn";
    ASSERT_TRUE(testing::pumpEventsUntil([&] { return orderedQuits == 1; }));

    QEvent other(QEvent::Timer);
    EXPECT_FALSE(interceptor.eventFilter(&application, &other));
    finished = true;
    QEvent finalQuit(QEvent::Quit);
    EXPECT_FALSE(interceptor.eventFilter(&application, &finalQuit));
    QCoreApplication::processEvents();
    EXPECT_EQ(orderedQuits, 1);
}

}  // namespace
}  // namespace tandrel
