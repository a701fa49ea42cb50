/*
 * Checks how home_directory chooses between HOME and USERPROFILE. A non-empty HOME wins, and an
 * empty or unset HOME falls back to USERPROFILE. When neither holds a non-empty value, the call
 * fails with the fixed home message.
 */
#include "core/dirs/home.hpp"

#include <optional>
#include <string>

#include "dirs/environment.hpp"

namespace mivora::dirs {
namespace {

struct HomeCase {
    std::string name;
    Variables variables;
    // std::nullopt here means the call must fail rather than return a path.
    std::optional<std::string> expected;  // std::nullopt: the home error
};

class HomeDirectory : public DirsEnvironment,
                      public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeDirectory, FindsHomeOrFails) {
    set(GetParam().variables);
    // The {} in each row leaves MIVORA_DEFAULT_DIRECTORY unset; it plays no part in choosing the
    // home.
    auto home = home_directory(env());
    if (GetParam().expected) {
        ASSERT_TRUE(home) << home.error().message();
        EXPECT_EQ(*home, *GetParam().expected);
    } else {
        ASSERT_FALSE(home);
        EXPECT_EQ(home.error().message(), "could not determine the user home directory");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Variables, HomeDirectory,
    ::testing::Values(
        HomeCase{"HomeWins", {"/h", "/p", {}}, "/h"},
        HomeCase{"UserProfileWithoutHome", {std::nullopt, "/p", {}}, "/p"},
        HomeCase{"EmptyHomeFallsBack", {"", "/p", {}}, "/p"},
        HomeCase{"NeitherSet", {std::nullopt, std::nullopt, {}}, std::nullopt},
        HomeCase{"BothEmpty", {"", "", {}}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace mivora::dirs
