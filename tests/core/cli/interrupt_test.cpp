/*
 * Tests InterruptGuard. While a guard is alive, Ctrl-C sets its CancellationFlag instead of
 * reaching the previous SIGINT handler, and the previous handler returns once the last live guard
 * is gone. The fixture installs outer_handler as a marker, so current_handler shows whether a
 * guard replaced or restored it. An already ignored SIGINT stays ignored, and a second Ctrl-C
 * under a guard ends the process.
 */
#include "cli/interrupt.hpp"

#include <signal.h>

#include <atomic>

#include <gtest/gtest.h>

namespace mivora::cli {
namespace {

// Counts calls to the fixture's handler. It is atomic because it is written from signal context.
std::atomic<int> g_outer_calls{0};
extern "C" void outer_handler(int) { g_outer_calls.fetch_add(1); }

// Installs a handler of the test's own for the test's duration, so that
// what a guard leaves behind can be seen, and puts the original back.
class Interrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        g_outer_calls = 0;
        struct sigaction action {};
        action.sa_handler = outer_handler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(::sigaction(SIGINT, &action, &saved_), 0);
    }
    void TearDown() override { ::sigaction(SIGINT, &saved_, nullptr); }

    // Passing a null new action reads the current SIGINT handler without changing it.
    static void (*current_handler())(int) {
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        return now.sa_handler;
    }

  private:
    struct sigaction saved_ {};
};

TEST_F(Interrupts, CtrlCCancelsTheFlagAndThePreviousHandlerReturns) {
    CancellationFlag flag;
    {
        InterruptGuard guard(flag);
        EXPECT_NE(current_handler(), outer_handler);
        ::raise(SIGINT);
        EXPECT_TRUE(flag.cancelled());
        EXPECT_EQ(g_outer_calls.load(), 0);
    }
    EXPECT_EQ(current_handler(), outer_handler);
    ::raise(SIGINT);
    EXPECT_EQ(g_outer_calls.load(), 1);
}

TEST_F(Interrupts, EveryLiveGuardIsCancelledAndTheLastRestores) {
    CancellationFlag first, second;
    {
        InterruptGuard outer(first);
        {
            // With guards nested, a single SIGINT cancels the flags of both.
            InterruptGuard inner(second);
            ::raise(SIGINT);
            EXPECT_TRUE(first.cancelled());
            EXPECT_TRUE(second.cancelled());
        }
        // The first guard still owns SIGINT after the second has gone.
        EXPECT_NE(current_handler(), outer_handler);
    }
    EXPECT_EQ(current_handler(), outer_handler);
    EXPECT_EQ(g_outer_calls.load(), 0);
}

TEST_F(Interrupts, IgnoredInterruptStaysIgnored) {
    ::signal(SIGINT, SIG_IGN);
    CancellationFlag flag;
    {
        InterruptGuard guard(flag);
        // SIGINT was ignored beforehand, so the guard installs nothing. The raised signal is lost
        // and the flag stays clear.
        EXPECT_EQ(current_handler(), SIG_IGN);
        ::raise(SIGINT);
    }
    EXPECT_FALSE(flag.cancelled());
    EXPECT_EQ(current_handler(), SIG_IGN);
}

TEST(InterruptsDeathTest, SecondCtrlCEndsTheProcess) {
    // The threadsafe style re-executes the test binary for the child, so the statement runs in a
    // fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must die by SIGINT at the second raise. Exit code 3 means the first raise did not
    // cancel the flag, and 4 means the second raise did not end the process.
    EXPECT_EXIT(
        {
            ::signal(SIGINT, SIG_DFL);
            CancellationFlag flag;
            InterruptGuard guard(flag);
            ::raise(SIGINT);
            if (!flag.cancelled()) std::_Exit(3);
            ::raise(SIGINT);
            std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace mivora::cli
