/*
 * Checks the installed-skills functions against a real temporary directory through the native file
 * system. discover_installed is the strict listing and fails on the first broken entry.
 * list_installed is the lenient one and splits entries into loadable skills and invalid records.
 * remove_installed resolves a name to one entry and deletes it. The fixture lays out each skill as
 * a subdirectory holding a SKILL.md built by document, and names_of reduces results to directory
 * names so order can be compared. The cases cover a missing or non-directory root, ordering,
 * non-UTF-8 names, staging trees, links, relative roots and the rules for choosing what to remove.
 */
#include "core/skill/installed.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "support/temp_dir.hpp"

namespace mivora::skill {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Produces the smallest valid SKILL.md: frontmatter between two "---" lines, then a body. Only the
// name varies, so a test can make the frontmatter name differ from the directory it is written
// into.
std::string document(std::string_view name) {
    return fmt::format("---\nname: {}\ndescription: Does things\n---\nBody\n", name);
}

// Keeps the order of the input and takes each skill's directory name, not its frontmatter name, so
// expectations are written in terms of what exists on disk.
std::vector<std::string> names_of(const std::vector<Skill>& skills) {
    std::vector<std::string> names;
    for (const Skill& skill : skills) names.push_back(directory_name(skill));
    return names;
}

class InstalledTest : public ::testing::Test {
protected:
    // The fixture never creates this directory itself. It appears only once a test installs into
    // it, creates it, or puts a file or link in its place.
    std::string skills() const { return dir / "skills"; }
    // The directory argument is the entry's name on disk; the name argument only goes into the
    // frontmatter.
    void install(std::string_view directory, std::string_view name) {
        put_file(skills() + "/" + std::string(directory) + "/SKILL.md", document(name));
    }

    // dir is the scratch root for every path in a test; fs is the file system each call under test
    // is given.
    TempDir dir;
    fs::NativeFileSystem fs;
};

// A root that does not exist reads as an empty set for both listings, and removal reports "not
// found" instead of an I/O error. A dangling link in the root's place is treated the same way.
TEST_F(InstalledTest, AMissingSkillsDirectoryIsEmptyEverywhere) {
    auto discovered = discover_installed(fs, skills());
    ASSERT_TRUE(discovered.has_value());
    EXPECT_THAT(*discovered, IsEmpty());
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value());
    EXPECT_THAT(listed->skills, IsEmpty());
    EXPECT_THAT(listed->invalid, IsEmpty());
    EXPECT_EQ(remove_installed(fs, skills(), "demo").error().message(),
              "installed skill not found: demo");

    stdfs::create_directory_symlink(dir / "nowhere", skills());
    ASSERT_TRUE(list_installed(fs, skills()).has_value());
    EXPECT_THAT(list_installed(fs, skills())->skills, IsEmpty());
}

// A root that exists but is a regular file is a real error, and its message is only the root path.
TEST_F(InstalledTest, ASkillsDirectoryThatIsAFileFailsWithItsPath) {
    put_file(skills(), "x");
    EXPECT_EQ(discover_installed(fs, skills()).error().message(), skills());
    EXPECT_EQ(list_installed(fs, skills()).error().message(), skills());
}

TEST_F(InstalledTest, BothListingsSkipFilesAndOrderByName) {
    install("b", "bee");
    install("a", "ay");
    // A plain file directly in the root is neither a skill nor an invalid entry.
    put_file(skills() + "/loose.txt", "x");
    auto discovered = discover_installed(fs, skills());
    ASSERT_TRUE(discovered.has_value()) << discovered.error().message();
    EXPECT_THAT(names_of(*discovered), ElementsAre("a", "b"));
    // Each skill's path is the root joined with its directory name.
    EXPECT_EQ((*discovered)[0].path, skills() + "/a");
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value());
    EXPECT_THAT(names_of(listed->skills), ElementsAre("a", "b"));
}

TEST_F(InstalledTest, NamesThatAreNotUtf8KeepTheirBytesInPaths) {
    // The invalid byte is in the directory name only; the frontmatter name is plain, so this entry
    // loads as a skill.
    install("good\xff", "good");
    // An empty directory has no SKILL.md and becomes an invalid entry. Its name is the lossy form
    // with the replacement character, while its path keeps the raw bytes.
    stdfs::create_directories(skills() + "/bad\xfe");
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    ASSERT_EQ(listed->skills.size(), 1u);
    EXPECT_EQ(listed->skills[0].path, skills() + "/good\xff");
    ASSERT_EQ(listed->invalid.size(), 1u);
    EXPECT_EQ(listed->invalid[0].name, "bad\uFFFD");
    // The path reaches the entry itself, so removing by it removes that entry.
    EXPECT_EQ(listed->invalid[0].path, skills() + "/bad\xfe");
    ASSERT_TRUE(fs.remove_tree(listed->invalid[0].path).has_value());
    EXPECT_FALSE(stdfs::exists(skills() + "/bad\xfe"));
}

// Here "broken" is an empty directory, so loading it fails with the file system's not-found error.
TEST_F(InstalledTest, ABrokenDirectoryFailsTheStrictListingOnly) {
    install("a", "ay");
    stdfs::create_directories(skills() + "/broken");
    install("c", "cee");
    // The strict listing wraps the first failure with the entry's path and keeps the original
    // error as the cause.
    auto discovered = discover_installed(fs, skills());
    ASSERT_FALSE(discovered.has_value());
    EXPECT_EQ(discovered.error().message(), "Invalid installed skill: " + skills() + "/broken");
    ASSERT_NE(discovered.error().cause(), nullptr);
    EXPECT_EQ(discovered.error().cause()->message(), "entity not found");

    // The lenient listing keeps the valid siblings on both sides of the broken entry and records
    // the cause's message as the reason.
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value()) << listed.error().message();
    EXPECT_THAT(names_of(listed->skills), ElementsAre("a", "c"));
    EXPECT_THAT(listed->invalid, ElementsAre(InvalidInstalledSkill{
                                     "broken", skills() + "/broken", "entity not found"}));
}

// A replacement in progress, or one a killed process left, holds a complete
// skill; it is not a second installed copy, and a half-written one must not
// make the strict listing (and so every removal) fail.
TEST_F(InstalledTest, StagingTreesAreNeverListedAsSkills) {
    // Both extra entries carry the hidden staging name derived from "demo": one holds a full copy,
    // the other is empty.
    install("demo", "demo");
    install(".demo.mivora-tmp-1-0-0123456789abcdef", "demo");
    stdfs::create_directories(skills() + "/.demo.mivora-tmp-1-1");
    auto discovered = discover_installed(fs, skills());
    ASSERT_TRUE(discovered.has_value()) << discovered.error().message();
    EXPECT_THAT(names_of(*discovered), ElementsAre("demo"));
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value());
    EXPECT_THAT(names_of(listed->skills), ElementsAre("demo"));
    EXPECT_THAT(listed->invalid, IsEmpty());
    // Removal succeeding shows the staging trees neither count as a second match nor as a broken
    // sibling.
    auto removed = remove_installed(fs, skills(), "demo");
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
}

// The linked working copy sits outside the root and is reached only through a directory link.
TEST_F(InstalledTest, LinksToSkillsAreDiscoveredButNotListed) {
    put_file(dir / "work/linked/SKILL.md", document("linked"));
    install("real", "real");
    stdfs::create_directory_symlink(dir / "work/linked", skills() + "/linked");
    auto discovered = discover_installed(fs, skills());
    ASSERT_TRUE(discovered.has_value());
    EXPECT_THAT(names_of(*discovered), ElementsAre("linked", "real"));
    // The lenient listing leaves the link out entirely; it reports it neither as a skill nor as
    // invalid.
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value());
    EXPECT_THAT(names_of(listed->skills), ElementsAre("real"));
    EXPECT_THAT(listed->invalid, IsEmpty());
}

TEST_F(InstalledTest, ARelativeSkillsDirectoryGivesAbsoluteSkillsAndRelativeInvalidPaths) {
    install("good", "good");
    stdfs::create_directories(skills() + "/bad");
    // The working directory is process-wide, so it is restored before any ASSERT can return and
    // leave later tests running from the wrong place.
    const stdfs::path before = stdfs::current_path();
    stdfs::current_path(dir.path());
    auto listed = list_installed(fs, "skills");
    // Read from the process while it is still changed, so the expected prefix is spelled the way
    // the listing resolved the relative root.
    const std::string cwd = stdfs::current_path().string();
    stdfs::current_path(before);
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->skills.size(), 1u);
    // Valid skills come back with absolute paths; invalid entries keep the path as it was given,
    // relative to the root argument.
    EXPECT_EQ(listed->skills[0].path, cwd + "/skills/good");
    ASSERT_EQ(listed->invalid.size(), 1u);
    EXPECT_EQ(listed->invalid[0].path, "skills/bad");
}

// Same lossy naming as above, with the expected bytes spelled out instead of as a character
// escape.
TEST_F(InstalledTest, NamesThatAreNotUtf8AreListedLossily) {
    stdfs::create_directories(skills() + "/bad\xff");
    auto listed = list_installed(fs, skills());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->invalid.size(), 1u);
    EXPECT_EQ(listed->invalid[0].name, "bad\xEF\xBF\xBD");
}

// One removal scenario. label names the instantiation, name is passed to remove_installed, and
// error is compared only when removal fails.
struct RemoveCase {
    const char* label;
    const char* name;
    const char* removed;  // directory name taken away, or "" when removal fails
    const char* error;
};

// Lets gtest print the label instead of the raw struct bytes when a case fails.
void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.label; }

class RemoveInstalledTest : public InstalledTest,
                            public ::testing::WithParamInterface<RemoveCase> {};

// Directories a and b share frontmatter name "x". tools-next has frontmatter "tools". y has
// frontmatter "a", which collides with directory a. An exact directory name is tried first, so "a"
// removes directory a despite y. A frontmatter name works only when exactly one skill has it:
// "tools" removes tools-next, while "x" matches two and fails. Matching is case-sensitive, so
// "Tools" finds nothing.
TEST_P(RemoveInstalledTest, PrefersDirectoryNamesThenAUniqueFrontmatterName) {
    install("a", "x");
    install("b", "x");
    install("tools-next", "tools");
    install("y", "a");
    const RemoveCase& c = GetParam();
    auto removed = remove_installed(fs, skills(), c.name);
    std::vector<std::string> expected{"a", "b", "tools-next", "y"};
    // An empty removed string marks the cases where removal must fail.
    if (*c.removed == '\0') {
        ASSERT_FALSE(removed.has_value());
        EXPECT_EQ(removed.error().message(), c.error);
    } else {
        ASSERT_TRUE(removed.has_value()) << removed.error().message();
        EXPECT_EQ(directory_name(*removed), c.removed);
        // On success, only the directory that was removed leaves the expected set.
        std::erase(expected, std::string(c.removed));
    }
    // Whatever the outcome, the strict listing confirms that no other entry was touched.
    auto left = discover_installed(fs, skills());
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(names_of(*left), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveInstalledTest,
    ::testing::Values(
        RemoveCase{"ByDirectoryName", "tools-next", "tools-next", ""},
        RemoveCase{"ByFrontmatterName", "tools", "tools-next", ""},
        RemoveCase{"DirectoryNameBeatsAnotherSkillsFrontmatter", "a", "a", ""},
        RemoveCase{"SeveralFrontmatterNames", "x", "", "multiple installed skills match name: x"},
        RemoveCase{"NoMatch", "missing", "", "installed skill not found: missing"},
        RemoveCase{"ExactCaseOnly", "Tools", "", "installed skill not found: Tools"}),
    [](const auto& info) { return std::string(info.param.label); });

// The returned skill is loaded before deletion, so its resources still carry their file contents.
TEST_F(InstalledTest, RemovalReturnsTheSkillAsItWas) {
    install("demo", "demo");
    put_file(skills() + "/demo/scripts/run.sh", "run");
    auto removed = remove_installed(fs, skills(), "demo");
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    ASSERT_EQ(removed->resources.size(), 1u);
    EXPECT_EQ(removed->resources[0].raw, "run");
    EXPECT_FALSE(stdfs::exists(skills() + "/demo"));
}

// The working copy lives outside the root and is installed only as a link.
TEST_F(InstalledTest, RemovingALinkedSkillRemovesTheLinkAndKeepsTheWorkingCopy) {
    const std::string working_copy = dir / "work/mine";
    put_file(working_copy + "/SKILL.md", document("mine"));
    put_file(working_copy + "/scripts/run.sh", "my work");
    stdfs::create_directories(skills());
    stdfs::create_directory_symlink(working_copy, skills() + "/mine");
    auto removed = remove_installed(fs, skills(), "mine");
    ASSERT_TRUE(removed.has_value()) << removed.error().message();
    // symlink_status looks at the link itself, so this passes only if the link is gone, whatever
    // its target does.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(skills() + "/mine")));
    EXPECT_EQ(file_content(working_copy + "/scripts/run.sh"), "my work");
    EXPECT_EQ(file_content(working_copy + "/SKILL.md"), document("mine"));
}

// Removal goes through the strict listing, so a broken sibling fails the whole call and "demo"
// stays on disk.
TEST_F(InstalledTest, ABrokenSiblingBlocksRemoval) {
    install("demo", "demo");
    stdfs::create_directories(skills() + "/broken");
    EXPECT_EQ(remove_installed(fs, skills(), "demo").error().message(),
              "Invalid installed skill: " + skills() + "/broken");
    EXPECT_TRUE(stdfs::exists(skills() + "/demo/SKILL.md"));
}

}  // namespace
}  // namespace mivora::skill
