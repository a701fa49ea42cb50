/*
 * Tests the Python requirement helpers. requirement_name takes the leading name of a requirement
 * string, and make_name_filter builds an include or exclude filter over section names.
 * read_python_requirements flattens a pyproject.toml into Requirement records tagged with an
 * origin, and select_python_requirements and project_requirements choose among them. The pyproject
 * tests write the file into a fresh temporary directory through the fixture and read it back
 * through the native file system, so each test starts from its own file.
 */
#include "core/deps/python_requirements.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "support/temp_dir.hpp"

namespace mivora::deps {
namespace {

using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One parameter row: the requirement text and the name expected from it, or nullopt when no name
// is taken.
struct NameCase {
    std::string text;
    std::optional<std::string> name;
};

class RequirementNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RequirementNameTest, TakesTheLeadingNameAsWritten) {
    EXPECT_EQ(requirement_name(GetParam().text), GetParam().name);
}

// The name stops at an extras bracket, a comparison operator, a space or a semicolon. It keeps
// case, underscores, dots, dashes, '@' and '/'. Text with leading whitespace, empty text, or text
// that starts with an operator yields no name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequirementNameTest,
    ::testing::Values(NameCase{"requests[socks]>=2", "requests"}, NameCase{"My_Pkg>=1", "My_Pkg"},
                      NameCase{"@scope/pkg", "@scope/pkg"}, NameCase{"a.b-c ; python_version<'3'", "a.b-c"},
                      NameCase{" requests", std::nullopt}, NameCase{"", std::nullopt},
                      NameCase{">=1", std::nullopt}));

TEST(NameFilterTest, ModesAndTrimming) {
    // With neither list the filter passes any name.
    EXPECT_TRUE(make_name_filter(std::nullopt, std::nullopt)->passes("anything"));

    // Entries that trim to nothing are dropped, so this include filter keeps no names and passes
    // nothing, not even the empty name.
    auto blanks = make_name_filter(std::vector<std::string>{"  ", "\u3000"}, std::nullopt);
    ASSERT_TRUE(blanks);
    EXPECT_FALSE(blanks->passes(""));
    EXPECT_FALSE(blanks->passes("docs"));

    // Names are trimmed and then deduplicated in first-seen order, so " docs " and "docs" collapse
    // into one. Matching is case-sensitive, so "Test" does not let "test" through.
    auto include = make_name_filter(std::vector<std::string>{" docs ", "docs", "Test"}, std::nullopt);
    EXPECT_THAT(include->names, ElementsAre("docs", "Test"));
    EXPECT_TRUE(include->passes("docs"));
    EXPECT_FALSE(include->passes("test"));

    // An exclude list of blanks excludes nothing, while a real exclude name rejects exactly that
    // name.
    auto exclude = make_name_filter(std::nullopt, std::vector<std::string>{" "});
    EXPECT_TRUE(exclude->passes("docs"));
    EXPECT_FALSE(make_name_filter(std::nullopt, std::vector<std::string>{"dev"})->passes("dev"));

    // Passing both lists fails even when both are empty, so the check is on presence, not on
    // content.
    for (auto lists : {std::pair{std::vector<std::string>{}, std::vector<std::string>{}},
                       std::pair{std::vector<std::string>{"a"}, std::vector<std::string>{"b"}}}) {
        auto both = make_name_filter(lists.first, lists.second);
        ASSERT_FALSE(both);
        EXPECT_EQ(both.error().message(), "Include and exclude filters cannot be combined");
    }
}

class PyprojectTest : public ::testing::Test {
protected:
    // Replaces pyproject.toml in the temporary directory and returns its path for the reader.
    std::string write(std::string_view text) {
        put_file(dir_ / "pyproject.toml", text);
        return dir_ / "pyproject.toml";
    }
    TempDir dir_;
    fs::NativeFileSystem fs_;
};

TEST_F(PyprojectTest, ReadsSectionsInTheirOrderWithTablesByKey) {
    // Whatever order the sections take in the file, project dependencies come first, then
    // dependency groups, then optional extras. Group and extra keys come out sorted, dev before
    // test and alpha before zeta. Non-string entries such as the include-group table and the
    // number 3 are skipped without expanding anything, and a group whose value is not an array
    // contributes nothing.
    const std::string path = write(
        "\xEF\xBB\xBF[project.optional-dependencies]\n"
        "zeta = [\"z1\"]\nalpha = [\"a1\", 3]\n"
        "[project]\nname = \"app\"\ndependencies = [\"requests>=2\", {include-group = \"x\"}, \"rich\"]\n"
        "[dependency-groups]\ntest = [\"pytest\"]\ndev = [\"ruff\", {include-group = \"test\"}]\n"
        "odd = \"not an array\"\n");
    auto requirements = read_python_requirements(fs_, path);
    ASSERT_TRUE(requirements) << requirements.error().message();
    std::vector<std::string> seen;
    for (const Requirement& r : *requirements) seen.push_back(r.origin + " " + r.text);
    EXPECT_THAT(seen, ElementsAre("project requests>=2", "project rich", "group:dev ruff",
                                  "group:test pytest", "extra:alpha a1", "extra:zeta z1"));
}

TEST_F(PyprojectTest, UnexpectedShapesContributeNothing) {
    // Top-level keys of the wrong type are not errors; they just yield an empty list.
    auto requirements = read_python_requirements(fs_, write("project = 3\ndependency-groups = []\n"));
    ASSERT_TRUE(requirements);
    EXPECT_TRUE(requirements->empty());
}

TEST_F(PyprojectTest, ErrorsComeBack) {
    // An unclosed table header is a parse error with a non-empty message, and a missing file is an
    // error too, not an empty result.
    auto syntax = read_python_requirements(fs_, write("[project\n"));
    ASSERT_FALSE(syntax);
    EXPECT_FALSE(syntax.error().message().empty());
    EXPECT_FALSE(read_python_requirements(fs_, dir_ / "missing.toml"));
}

TEST_F(PyprojectTest, SelectionAndProjectRequirements) {
    const std::string path = write(
        "[project]\ndependencies = [\"base\"]\n"
        "[project.optional-dependencies]\ndev = [\"extra-dev\"]\ndocs = [\"sphinx\"]\n"
        "[dependency-groups]\ndev = [\"group-dev\", \"base\"]\ndocs = [\"mkdocs\"]\n");
    auto all = read_python_requirements(fs_, path);
    ASSERT_TRUE(all);

    auto docs_only = make_name_filter(std::vector<std::string>{"docs"}, std::nullopt);
    std::vector<std::string> kept;
    // With the flag set, the docs filter keeps the docs group and drops the dev group. Both extras
    // pass the default-constructed last filter, and the project dependency still comes first.
    for (const auto& r : select_python_requirements(*all, true, *docs_only, NameFilter{})) {
        kept.push_back(r.text);
    }
    EXPECT_THAT(kept, ElementsAre("base", "mkdocs", "extra-dev", "sphinx"));
    EXPECT_TRUE(select_python_requirements(*all, false, *docs_only, *docs_only).size() == 2);

    // With the flag cleared and no names, only project dependencies come back. With the flag set,
    // the dev group and then the dev extra are added, keeping the duplicate "base" from the group.
    EXPECT_THAT(*project_requirements(fs_, path, false, {}), ElementsAre("base"));
    EXPECT_THAT(*project_requirements(fs_, path, true, {}),
                ElementsAre("base", "group-dev", "base", "extra-dev"));
    // A given name picks both the group and the extra of that name, unknown names are ignored, and
    // names are not trimmed here, so " docs" matches nothing.
    EXPECT_THAT(*project_requirements(fs_, path, false, {"docs", "missing"}),
                ElementsAre("base", "mkdocs", "sphinx"));
    EXPECT_THAT(*project_requirements(fs_, path, false, {" docs"}), ElementsAre("base"));
}

}  // namespace
}  // namespace mivora::deps
