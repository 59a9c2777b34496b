#include <gtest/gtest.h>

#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationAdmissionError.hpp"
#include "TandrelApp/AppShell/LibraryProviderTaskRegistry.hpp"

namespace tandrel {
namespace {

Task<void> markRan(int* runs)
{
    ++*runs;
    co_return;
}

class LibraryProviderTaskRegistryTest : public ::testing::Test {
protected:
    bool start()
    {
        bool admitted = false;
        main.post([&] { admitted = registry.start(markRan(&runs)); });
        main.runUntilIdle();
        return admitted;
    }
    void drain(Task<void> drainTask)
    {
        drainTask.start(main);
        main.runUntilIdle();
        ASSERT_TRUE(drainTask.isDone());
    }
    bool reopen()
    {
        bool reopened = false;
        main.post([&] { reopened = registry.reopenAdmission(); });
        main.runUntilIdle();
        return reopened;
    }

    ManualExecutor main;
    LibraryProviderTaskRegistry registry{main};
    int runs = 0;
};

TEST_F(LibraryProviderTaskRegistryTest, AnAbandonedQuitReopensAdmission)
{
    EXPECT_TRUE(start());
    drain(registry.sealAdmissionAndDrain());
    EXPECT_FALSE(start());
    EXPECT_EQ(runs, 1);

    drain(registry.cancelAndDrainSealedSnapshot());
    EXPECT_TRUE(reopen());
    EXPECT_TRUE(start());
    EXPECT_EQ(runs, 2);
}

TEST_F(LibraryProviderTaskRegistryTest, RefusalCarriesTheQuittingMessage)
{
    const auto error = ApplicationTerminationAdmissionError::sealed();
    EXPECT_EQ(error.description(), "The application is finishing its current work before quitting.");
    EXPECT_EQ(error, ApplicationTerminationAdmissionError::sealed());
}

}  // namespace
}  // namespace tandrel
