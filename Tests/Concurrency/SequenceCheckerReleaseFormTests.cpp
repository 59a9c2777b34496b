// Compiled on its own (not in a unity batch) as an optimised release compiles the code base: with
// the threading checks off.
#undef TANDREL_THREADING_CHECKS
#define TANDREL_THREADING_CHECKS 0

#include <gtest/gtest.h>

#include <thread>
#include <type_traits>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SequenceChecker.hpp"

namespace tandrel {
namespace {

class ReleaseFormCounter {
public:
    explicit ReleaseFormCounter(const MainExecutor& executor) : sequence_(executor) {}
    void increment()
    {
        TANDREL_CHECK_SEQUENCE(sequence_);
        ++count_;
    }
    int count() const { return count_; }

private:
    int count_ = 0;
    SequenceChecker sequence_;
};

TEST(SequenceCheckerReleaseFormTest, AReleaseBuildChecksNothing)
{
    static_assert(std::is_same_v<SequenceChecker, DisabledSequenceChecker>);
    static_assert(std::is_empty_v<DisabledSequenceChecker>);
    ManualExecutor main;
    ReleaseFormCounter counter(main);
    std::thread([&] { counter.increment(); }).join();
    EXPECT_EQ(counter.count(), 1);
}

}  // namespace
}  // namespace tandrel
