/*
 * Tests run_with_loading, which runs a task while drawing a titled Loading box with a spinner and
 * hands back the task's Result. No keys are scripted, and the fake terminal answers a timed read
 * on an empty script with a pause but an untimed one with an error, so these runs succeed only if
 * the loading loop never makes an untimed read.
 */
#include "cli/tui/loading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "fake_terminal.hpp"

namespace mivora::tui {
namespace {

TEST(LoadingTest, SpinsUntilTheTaskSendsItsResult) {
    testing::FakeScreen fake(60, 10);
    auto result = run_with_loading<int>(fake.screen, "Preparing demo", "Downloading", [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Result<int>(7);
    });
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, 7);
    EXPECT_EQ(fake.row(0).substr(0, 14), "Preparing demo");
    EXPECT_TRUE(fake.row(1).starts_with("┌Loading")) << fake.text();
    EXPECT_EQ(fake.row(9).substr(0, 14), "Please wait...");
    // The first frame shows ⠋; later ones advance every 120 ms.
    EXPECT_NE(fake.terminal->written.find("⠋ Downloading"), std::string::npos);
    EXPECT_NE(fake.terminal->written.find("⠙"), std::string::npos);
}

TEST(LoadingTest, TaskErrorsAndMissingResultsComeBackAsErrors) {
    testing::FakeScreen fake;
    auto failed = run_with_loading<int>(fake.screen, "t", "m",
                                        [] { return Result<int>(fail("no such repository")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "no such repository");

    auto thrown = run_with_loading<int>(fake.screen, "t", "m", []() -> Result<int> {
        throw std::runtime_error("escaped");
    });
    ASSERT_FALSE(thrown);
    // An exception escaping the task comes back as a fixed error, not the exception's own text.
    EXPECT_EQ(thrown.error().message(), "loading task ended unexpectedly");
}

}  // namespace
}  // namespace mivora::tui
