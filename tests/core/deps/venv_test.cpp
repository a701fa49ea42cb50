/*
 * Tests reading Python virtual environments. read_distribution_metadata parses the header of a
 * METADATA file, record_skill_directories picks skill directories out of a RECORD file, and
 * find_site_packages locates site-packages under an environment. discover_venv_skills combines
 * them to load each listed skill with its package name, version and resource files. Fixture
 * helpers write a distribution's METADATA and RECORD and a minimal SKILL.md with front matter, all
 * under a temporary directory read through the native file system.
 */
#include "core/deps/venv.hpp"

#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "support/temp_dir.hpp"

namespace mivora::deps {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(DistributionMetadataTest, ReadsOnlyTheHeaderBlock) {
    // Only lines before the first blank line count, and values lose surrounding spaces and CRLF
    // endings. A repeated field keeps the last value, so Version ends as 1.1 and the later Name:
    // requests is never read.
    auto metadata = read_distribution_metadata(
        "Metadata-Version: 2.1\r\nName:  mypkg \r\nVersion: 1.0\r\nVersion: 1.1\r\n\r\n"
        "Long description\nName: requests\nVersion: 9\n");
    EXPECT_EQ(metadata.name, "mypkg");
    EXPECT_EQ(metadata.version, "1.1");

    // Field names are case-sensitive, so "name: b" does not replace Name, and a line with no colon
    // is skipped. With no Version field the version stays nullopt.
    auto without_version = read_distribution_metadata("Name: a\nname: b\nNam\n");
    EXPECT_EQ(without_version.name, "a");
    EXPECT_EQ(without_version.version, std::nullopt);
    // A leading blank line ends the header at once, so the Name after it is not read.
    EXPECT_EQ(read_distribution_metadata("\nName: after-blank\n").name, std::nullopt);
}

// label names the generated test case, and directories is the expected list in sorted order.
struct RecordCase {
    const char* label;
    std::string record;
    std::vector<std::string> directories;
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, FindsSkillDirectories) {
    EXPECT_EQ(record_skill_directories(GetParam().record), GetParam().directories);
}

// SKILL.md must sit exactly one directory below a skills segment, or one or more levels below
// .agents/skills but not directly in it. Paths with '..', '.' or empty segments are dropped,
// backslashes become slashes, and a quoted first field may hold commas. The header row is not
// skipped. The malformed rows for b, c and d are passed over while a and e survive, and the result
// is deduplicated and sorted.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTest,
    ::testing::Values(
        RecordCase{"skills_dir", "mypkg/skills/review/SKILL.md,sha256=x,1\n", {"mypkg/skills/review"}},
        RecordCase{"first_row_is_a_row", "a/skills/x/SKILL.md,,\nb/skills/y/SKILL.md,,\n",
                   {"a/skills/x", "b/skills/y"}},
        RecordCase{"too_shallow_or_deep",
                   "mypkg/skills/SKILL.md,,\nmypkg/skills/a/b/SKILL.md,,\nskills/x/skill.md,,\n", {}},
        RecordCase{"agents_tree_any_depth",
                   "p/.agents/skills/group/review/SKILL.md,,\np/.agents/skills/SKILL.md,,\n"
                   "p/.agents/skills/r/SKILL.md,,\n",
                   {"p/.agents/skills/group/review", "p/.agents/skills/r"}},
        RecordCase{"dot_segments_ignored",
                   "../../bin/skills/x/SKILL.md,,\np/./skills/x/SKILL.md,,\np//skills/x/SKILL.md,,\n", {}},
        RecordCase{"backslashes_accepted", "p\\skills\\x\\SKILL.md,,\n", {"p/skills/x"}},
        RecordCase{"quoted_path", "\"p/skills/a,b/SKILL.md\",,\n", {"p/skills/a,b"}},
        RecordCase{"bad_rows_skipped",
                   "p/skills/a/SKILL.md,,\n\"p/skills/b/SKILL.md,,\np/skills/c/SKILL.md\n"
                   "p/skills/d/SKILL.md,\xff,\np/skills/e/SKILL.md,,\n",
                   {"p/skills/a", "p/skills/e"}},
        RecordCase{"each_directory_once_sorted",
                   "z/skills/a/SKILL.md,,\na/skills/b/SKILL.md,,\nz/skills/a/SKILL.md,,\n",
                   {"a/skills/b", "z/skills/a"}}),
    [](const auto& info) { return std::string(info.param.label); });

class VenvTest : public ::testing::Test {
protected:
    void distribution(const std::string& site, const std::string& dist, const std::string& metadata,
                      const std::string& record) {
        put_file(site + "/" + dist + "/METADATA", metadata);
        put_file(site + "/" + dist + "/RECORD", record);
    }
    void skill(const std::string& site, const std::string& relative, const std::string& name) {
        put_file(site + "/" + relative + "/SKILL.md",
                 "---\nname: " + name + "\ndescription: d\n---\nbody\n");
    }
    TempDir dir_;
    fs::NativeFileSystem fs_;
};

TEST_F(VenvTest, SitePackagesOrder) {
    // Candidates are tried in descending text order. pythonz comes first but is a file and is
    // passed over, and python3.9 wins over python3.12 and python3.11 because '9' sorts after '1'.
    for (const char* version : {"python3.11", "python3.12", "python3.9"}) {
        stdfs::create_directories(dir_ / ("env/lib/" + std::string(version) + "/site-packages"));
    }
    put_file(dir_ / "env/lib/pythonz", "a file sorts first and is passed over");
    EXPECT_EQ(*find_site_packages(fs_, dir_ / "env"), dir_ / "env/lib/python3.9/site-packages");

    stdfs::create_directories(dir_ / "only64/lib64/python3.12/site-packages");
    // lib/python3.13 has no site-packages, so the search moves on to lib64.
    stdfs::create_directories(dir_ / "only64/lib/python3.13");  // no site-packages
    EXPECT_EQ(*find_site_packages(fs_, dir_ / "only64"), dir_ / "only64/lib64/python3.12/site-packages");

    // A direct Lib/site-packages is preferred over the lib/pythonX.Y layout beside it.
    stdfs::create_directories(dir_ / "win/Lib/site-packages");
    stdfs::create_directories(dir_ / "win/lib/python3.9/site-packages");
    EXPECT_EQ(*find_site_packages(fs_, dir_ / "win"), dir_ / "win/Lib/site-packages");

    // A missing environment gives nullopt rather than an error.
    EXPECT_EQ(*find_site_packages(fs_, dir_ / "missing"), std::nullopt);
}

TEST_F(VenvTest, DiscoversSortedSkillsWithProvenance) {
    const std::string site = dir_ / "env/lib/python3.12/site-packages";
    distribution(site, "zed-1.0.dist-info", "Name: zed\nVersion: 1.0\n", "zed/skills/b/SKILL.md,,\n");
    // alpha's header ends at the blank line, so its name is alpha and it has no version; its
    // second skill has no front matter.
    distribution(site, "alpha-2.dist-info", "Name: alpha\n\nName: requests\n",
                 "alpha/skills/x/SKILL.md,,\nalpha/skills/broken/SKILL.md,,\n");
    distribution(site, "noname-1.dist-info", "Version: 1\n", "noname/skills/n/SKILL.md,,\n");
    distribution(site, "latin-1.dist-info", "Name: caf\xe9\n", "latin/skills/l/SKILL.md,,\n");
    // A file named like a distribution directory is not read as one.
    put_file(site + "/stray.dist-info", "a file, not a distribution");
    skill(site, "zed/skills/b", "bee");
    skill(site, "alpha/skills/x", "ex");
    put_file(site + "/alpha/skills/x/scripts/run.sh", "echo\n");
    put_file(site + "/alpha/skills/broken/SKILL.md", "no frontmatter");
    skill(site, "noname/skills/n", "n");
    skill(site, "latin/skills/l", "l");

    std::vector<std::string> warnings;
    auto skills = discover_venv_skills(fs_, dir_ / "env",
                                       [&](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(skills) << skills.error().message();
    // Only ex and zed's skill load. The broken skill, the distribution without a Name, the latin
    // one and the stray file all yield nothing, and none of them warns.
    ASSERT_EQ(skills->size(), 2u);
    const skill::Skill& first = (*skills)[0];
    // Results follow package order, alpha before zed, even though bee would sort before ex.
    EXPECT_EQ(first.name, "ex");
    EXPECT_EQ(first.package_name, "alpha");
    EXPECT_EQ(first.package_version, std::nullopt);
    EXPECT_EQ(first.package_ecosystem, "python");
    EXPECT_EQ(first.source, "dependency");
    EXPECT_EQ(first.path, site + "/alpha/skills/x");
    // SKILL.md itself is not a resource; only the script below it is.
    ASSERT_EQ(first.resources.size(), 1u);
    EXPECT_EQ(first.resources[0].relative_path, "scripts/run.sh");
    EXPECT_EQ((*skills)[1].package_name, "zed");
    EXPECT_THAT(warnings, IsEmpty());
}

TEST_F(VenvTest, LinkLeavingTheSkillDirectoryIsNotFollowed) {
    const std::string site = dir_ / "env/lib/python3.12/site-packages";
    distribution(site, "p-1.dist-info", "Name: p\nVersion: 1\n", "p/skills/s/SKILL.md,,\n");
    skill(site, "p/skills/s", "s");
    put_file(dir_ / "secret/id_key", "PRIVATE");
    put_file(site + "/p/skills/s/references/inside.md", "inside");
    // Two links point outside the skill directory, one at a file and one at a directory, and a
    // third is a relative link that stays inside.
    stdfs::create_symlink(dir_ / "secret/id_key", site + "/p/skills/s/key");
    stdfs::create_symlink(dir_ / "secret", site + "/p/skills/s/assets");
    stdfs::create_symlink("references/inside.md", site + "/p/skills/s/alias.md");

    std::vector<std::string> warnings;
    auto skills = discover_venv_skills(fs_, dir_ / "env",
                                       [&](const std::string& w) { warnings.push_back(w); });
    ASSERT_TRUE(skills);
    ASSERT_EQ(skills->size(), 1u);
    std::vector<std::string> paths;
    for (const auto& resource : (*skills)[0].resources) paths.push_back(resource.relative_path);
    // The inside link is kept under its own name, and each outside link is dropped with one
    // warning, in path order.
    EXPECT_THAT(paths, ElementsAre("alias.md", "references/inside.md"));
    EXPECT_THAT(warnings,
                ElementsAre("skipping link " + site + "/p/skills/s/assets that leaves the skill directory",
                            "skipping link " + site + "/p/skills/s/key that leaves the skill directory"));
}

TEST_F(VenvTest, MissingEnvironmentIsEmpty) {
    // A null warning callback is accepted, and a missing environment is an empty list.
    auto skills = discover_venv_skills(fs_, dir_ / "nothing", nullptr);
    ASSERT_TRUE(skills);
    EXPECT_THAT(*skills, IsEmpty());
}

}  // namespace
}  // namespace mivora::deps
