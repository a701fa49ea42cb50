/*
 * Tests the dependency scan. reason_label turns an ecosystem and origin pair into text,
 * dependency_status compares a found skill's package version with its installed copy, and
 * scan_project ties the names declared in manifests to skills found in a virtual environment. The
 * fixture lays out a pyproject.toml and a site-packages tree holding two distributions, each
 * shipping one skill listed in its RECORD. request() points a ScanRequest at that tree and at node
 * and maven manifests that exist only once a test writes them.
 */
#include "core/deps/scan.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"
#include "support/temp_dir.hpp"

namespace mivora::deps {
namespace {

using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ReasonLabelTest, LabelsOfTheTableAndTheGeneralRule) {
    // The python and node origins have fixed wordings, and group and extra origins carry their
    // section name after a colon.
    EXPECT_EQ(reason_label({"python", "project"}), "python project dependency");
    EXPECT_EQ(reason_label({"python", "group:dev"}), "python dependency group: dev");
    EXPECT_EQ(reason_label({"python", "extra:cli"}), "python optional dependency: cli");
    EXPECT_EQ(reason_label({"node", "dependencies"}), "node runtime dependency");
    EXPECT_EQ(reason_label({"node", "devDependencies"}), "node development dependency");
    EXPECT_EQ(reason_label({"node", "optionalDependencies"}), "node optional dependency");
    // Any other origin, such as maven's compile or node's peer, falls back to "<ecosystem>
    // <origin> dependency".
    EXPECT_EQ(reason_label({"maven", "compile"}), "maven compile dependency");
    EXPECT_EQ(reason_label({"node", "peer"}), "node peer dependency");
}

TEST(DependencyStatusTest, FromTheInstalledVersion) {
    skill::Skill dependency;
    dependency.package_version = "1.0";
    skill::Skill same = dependency, other = dependency, none = dependency;
    other.package_version = "2.0";
    none.package_version.reset();
    // The third member is the installed copy. With none the skill is installable, and an installed
    // copy of equal version counts as installed. A differing or missing installed version is
    // updatable, while two missing versions count as equal.
    EXPECT_EQ(dependency_status({dependency, {}, std::nullopt}), DependencyStatus::Installable);
    EXPECT_EQ(dependency_status({dependency, {}, same}), DependencyStatus::Installed);
    EXPECT_EQ(dependency_status({dependency, {}, other}), DependencyStatus::Updatable);
    EXPECT_EQ(dependency_status({dependency, {}, none}), DependencyStatus::Updatable);
    EXPECT_EQ(dependency_status({none, {}, none}), DependencyStatus::Installed);
}

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The metadata names Foo_Bar while the manifest says foo-bar, and Tool is declared both as
        // a project dependency and in the dev group; the expectations below rest on both facts.
        put_file(dir_ / "pyproject.toml",
                 "[project]\ndependencies = [\"foo-bar>=1\", \"Tool\"]\n"
                 "[dependency-groups]\ndev = [\"Tool\"]\n");
        const std::string site = dir_ / "venv/lib/python3.12/site-packages";
        put_file(site + "/foo_bar-1.dist-info/METADATA", "Name: Foo_Bar\nVersion: 1\n");
        put_file(site + "/foo_bar-1.dist-info/RECORD", "foo/skills/a/SKILL.md,,\n");
        put_file(site + "/foo/skills/a/SKILL.md", "---\nname: a\ndescription: d\n---\n");
        put_file(site + "/tool-2.dist-info/METADATA", "Name: Tool\nVersion: 2\n");
        put_file(site + "/tool-2.dist-info/RECORD", "tool/skills/t/SKILL.md,,\n");
        put_file(site + "/tool/skills/t/SKILL.md", "---\nname: t\ndescription: d\n---\n");
    }

    // The node and maven manifests are absent from the directory, so those sources add nothing
    // unless a test creates them; installed skills are looked for under dir_/skills.
    ScanRequest request() {
        PythonSource python;
        python.pyproject_toml_path = dir_ / "pyproject.toml";
        python.venv_path = dir_ / "venv";
        NodeSource node;
        node.package_json_path = dir_ / "package.json";
        return {dir_ / "skills", {python, node, MavenSource{dir_ / "pom.xml", dir_ / "repo"}}};
    }

    TempDir dir_;
    fs::NativeFileSystem fs_;
};

TEST_F(ScanTest, MatchesNamesByteForByteWithOneReasonPerDeclaration) {
    auto results = scan_project(fs_, request(), nullptr);
    ASSERT_TRUE(results) << results.error().message();
    ASSERT_EQ(results->size(), 1u);  // Foo_Bar is not foo-bar
    // Tool is declared twice and yields one result with a reason per declaration, project before
    // group, and no installed copy yet.
    EXPECT_EQ((*results)[0].skill.name, "t");
    EXPECT_THAT((*results)[0].reasons, ElementsAre(DependencyReason{"python", "project"},
                                                   DependencyReason{"python", "group:dev"}));
    EXPECT_EQ((*results)[0].installed, std::nullopt);
}

TEST_F(ScanTest, InstalledCopyAndAvailableSkill) {
    auto results = scan_project(fs_, request(), nullptr);
    ASSERT_TRUE(results);
    Warnings warnings;
    // Copies the t skill into the skills directory so that the next scan finds it there.
    auto installed =
        skill::install_to((*results)[0].skill, dir_ / "skills", std::nullopt, false, fs_, warnings);
    ASSERT_TRUE(installed) << installed.error().message();
    // A hand-made skill of the same name, not from any package, counts as the copy too.
    put_file(dir_ / "skills/a/SKILL.md", "---\nname: a\ndescription: mine\n---\n");

    // The second scan sees the copy of t with the same version and reports it as installed.
    results = scan_project(fs_, request(), nullptr);
    ASSERT_TRUE(results);
    ASSERT_TRUE((*results)[0].installed);
    EXPECT_EQ(dependency_status((*results)[0]), DependencyStatus::Installed);

    // Maps an installed skill back to the dependency skill of the same name. A skill with no
    // matching dependency gives an empty optional, not an error.
    auto available = available_dependency_skill(fs_, *installed, request(), nullptr);
    ASSERT_TRUE(available);
    ASSERT_TRUE(*available);
    EXPECT_EQ((*available)->package_name, "Tool");
    skill::Skill stranger;
    stranger.name = "nobody";
    EXPECT_EQ(*available_dependency_skill(fs_, stranger, request(), nullptr), std::nullopt);
}

TEST_F(ScanTest, FailuresOfManifestsFailTheScan) {
    // An unclosed pom.xml fails the whole scan with the parser's message, even though the Python
    // side is valid.
    put_file(dir_ / "pom.xml", "<project>");
    auto results = scan_project(fs_, request(), nullptr);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error().message(), "malformed pom.xml: unclosed elements detected (depth 1)");
}

}  // namespace
}  // namespace mivora::deps
