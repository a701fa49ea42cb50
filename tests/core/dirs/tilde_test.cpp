/*
 * Tests expand_tilde and absolute_directory on the DirsEnvironment fixture. expand_tilde replaces
 * only a leading "~" or "~/" with the home directory. absolute_directory also prefixes relative
 * texts with the working directory. Neither call collapses dots or double slashes, and bytes that
 * are not UTF-8 are kept. The home comes from HOME, or from USERPROFILE when HOME is unset or
 * empty, and only texts that need a home fail without one.
 */
#include "core/dirs/tilde.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "dirs/environment.hpp"

namespace mivora::dirs {
namespace {

// tilde and absolute are the expected outputs of the two calls for the same input text.
struct PathCase {
    std::string name;
    std::string text;
    std::string tilde;     // expand_tilde, with {home}
    std::string absolute;  // absolute_directory, with {home} and {cwd}
};

// Plain fixture for the TEST_F cases, which set their own variables.
class Tilde : public DirsEnvironment {};

class TildeAndAbsolute : public DirsEnvironment,
                         public ::testing::WithParamInterface<PathCase> {};

// Both calls run on each row; absolute differs from tilde only where the expanded text is still
// relative.
TEST_P(TildeAndAbsolute, ExpandsAndAnchors) {
    const PathCase& c = GetParam();
    auto expanded = expand_tilde(c.text, env());
    ASSERT_TRUE(expanded) << expanded.error().message();
    EXPECT_EQ(*expanded, expand(c.tilde));
    auto absolute = absolute_directory(c.text, env());
    ASSERT_TRUE(absolute) << absolute.error().message();
    EXPECT_EQ(*absolute, expand(c.absolute));
}

// Repeated leading "~/" segments collapse into a single home ("~/~/x" gives {home}/x), but a
// trailing "~" after them stays a name. "~foo" and "~\\x" are not expanded, so they count as
// relative and get the cwd prefix.
INSTANTIATE_TEST_SUITE_P(
    Texts, TildeAndAbsolute,
    ::testing::Values(
        PathCase{"TildeAlone", "~", "{home}", "{home}"},
        PathCase{"TildeSlash", "~/", "{home}", "{home}"},
        PathCase{"BelowHome", "~/skills", "{home}/skills", "{home}/skills"},
        PathCase{"RepeatedTildes", "~/~/x", "{home}/x", "{home}/x"},
        PathCase{"TildeAfterTildes", "~/~", "{home}/~", "{home}/~"},
        PathCase{"DoubleSlashStaysBelowHome", "~//etc", "{home}//etc", "{home}//etc"},
        PathCase{"OtherUser", "~foo/x", "~foo/x", "{cwd}/~foo/x"},
        PathCase{"TildeInside", "foo/~/bar", "foo/~/bar", "{cwd}/foo/~/bar"},
        PathCase{"TildeBackslash", "~\\x", "~\\x", "{cwd}/~\\x"},
        PathCase{"Absolute", "/opt//skills/../x", "/opt//skills/../x", "/opt//skills/../x"},
        PathCase{"RelativeKeepsDots", "./a/../b//c", "./a/../b//c", "{cwd}/./a/../b//c"},
        PathCase{"Empty", "", "", "{cwd}"},
        PathCase{"NotUtf8KeepsItsBytes", "sk\xFFills", "sk\xFFills", "{cwd}/sk\xFFills"},
        PathCase{"NotUtf8BelowHome", "~/\xC0x", "{home}/\xC0x", "{home}/\xC0x"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Tilde, TildeUsesUserProfileWithoutHome) {
    set({std::nullopt, "/profiles/u", {}});
    // With HOME unset, USERPROFILE is used; the next set shows that an empty HOME falls back the
    // same way.
    EXPECT_EQ(expand_tilde("~/x", env()).value(), "/profiles/u/x");
    set({"", "/profiles/u", {}});
    EXPECT_EQ(absolute_directory("~", env()).value(), "/profiles/u");
}

TEST_F(Tilde, RelativeHomeIsAnchoredAtTheWorkingDirectory) {
    set({"relative-home", std::nullopt, {}});
    // A relative HOME is anchored too, so "relative-home" becomes {cwd}/relative-home.
    EXPECT_EQ(absolute_directory("~/s", env()).value(), cwd() + "/relative-home/s");
}

class WithoutHome : public DirsEnvironment,
                    public ::testing::WithParamInterface<std::pair<std::string, std::string>> {};

// Only texts that need the home directory fail when there is none.
TEST_P(WithoutHome, FailsOnlyWhereHomeIsNeeded) {
    set({std::nullopt, std::nullopt, {}});
    // An empty expected text means the call must fail with the home message, and expand_tilde on
    // the same text must fail as well.
    const auto& [text, expected] = GetParam();
    auto absolute = absolute_directory(text, env());
    if (expected.empty()) {
        ASSERT_FALSE(absolute);
        EXPECT_EQ(absolute.error().message(), "could not determine the user home directory");
        EXPECT_FALSE(expand_tilde(text, env()));
    } else {
        ASSERT_TRUE(absolute) << absolute.error().message();
        EXPECT_EQ(*absolute, expand(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, WithoutHome,
                         ::testing::Values(std::pair<std::string, std::string>{"~", ""},
                                           std::pair<std::string, std::string>{"~/x", ""},
                                           std::pair<std::string, std::string>{"~foo",
                                                                               "{cwd}/~foo"},
                                           std::pair<std::string, std::string>{".agents/skills",
                                                                               "{cwd}/.agents/skills"},
                                           std::pair<std::string, std::string>{"/abs", "/abs"}));

// Removes the working directory while standing in it, so reading the cwd fails. The error carries
// the system's message followed by its error number.
TEST_F(Tilde, VanishedWorkingDirectoryIsTheSystemError) {
    const std::string gone = cwd() + "/gone";
    ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);

    auto relative = absolute_directory("skills", env());
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message(), "No such file or directory (os error 2)");
    // Absolute and home texts never need the working directory.
    EXPECT_EQ(absolute_directory("/opt/s", env()).value(), "/opt/s");
    // /home/tester is the default HOME that SetUp installs through Variables{}.
    EXPECT_EQ(absolute_directory("~/s", env()).value(), "/home/tester/s");
}

}  // namespace
}  // namespace mivora::dirs
