/*
 * Checks that Environment::capture copies the process environment at that moment and keeps an
 * empty value distinct from an unset one, and that set and unset change what get returns
 * afterward.
 */
#include "core/util/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mivora {
namespace {

TEST(Environment, CaptureIsASnapshotThatLaterChangesDoNotReach) {
    ::setenv("MIVORA_TEST_SNAPSHOT", "before", 1);
    ::setenv("MIVORA_TEST_EMPTY", "", 1);
    Environment environment = Environment::capture();
    ::setenv("MIVORA_TEST_SNAPSHOT", "after", 1);

    EXPECT_EQ(environment.get("MIVORA_TEST_SNAPSHOT"), "before");
    // Set to empty, so it is present with an empty string rather than nullopt.
    EXPECT_EQ(environment.get("MIVORA_TEST_EMPTY"), "");
    EXPECT_EQ(environment.get("MIVORA_TEST_NEVER_SET"), std::nullopt);

    environment.set("MIVORA_TEST_SNAPSHOT", "override");
    environment.unset("MIVORA_TEST_EMPTY");
    EXPECT_EQ(environment.get("MIVORA_TEST_SNAPSHOT"), "override");
    EXPECT_EQ(environment.get("MIVORA_TEST_EMPTY"), std::nullopt);
    ::unsetenv("MIVORA_TEST_SNAPSHOT");
    ::unsetenv("MIVORA_TEST_EMPTY");
}

}  // namespace
}  // namespace mivora
