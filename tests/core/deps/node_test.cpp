/*
 * Tests Node dependency handling. read_node_dependencies lists the names declared in package.json
 * by section, and select_node_dependencies filters them by section. discover_node_module_skills
 * and package_skills walk node_modules or a single package directory for SKILL.md skills. The
 * fixture routes warnings through warn_ into warnings_ and gives each test a fresh temporary
 * directory and native file system.
 */
#include "core/deps/node.hpp"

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
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string document(std::string_view name) {
    // Minimal SKILL.md text: front matter with the given name and a fixed description, then a
    // body.
    return "---\nname: " + std::string(name) + "\ndescription: d\n---\nbody\n";
}

class NodeTest : public ::testing::Test {
protected:
    std::vector<std::string> warnings_;
    // Appends every warning to warnings_, so tests can compare them in order.
    WarningSink warn_ = [this](const std::string& w) { warnings_.push_back(w); };
    TempDir dir_;
    fs::NativeFileSystem fs_;
};

TEST_F(NodeTest, ReadsDeclaredNamesBySection) {
    put_file(dir_ / "package.json",
             R"({"devDependencies": {"b": "1", "a": "1"}, "dependencies": {"@s/x": "1"},
                 "optionalDependencies": ["not", "an", "object"], "peerDependencies": {"p": "1"}})");
    auto declared = read_node_dependencies(fs_, dir_ / "package.json");
    ASSERT_TRUE(declared) << declared.error().message();
    // The result lists the dependencies entry first, then the devDependencies names sorted (b and
    // a become a, b). The array under optionalDependencies is skipped without error, and
    // peerDependencies does not appear.
    EXPECT_THAT(*declared, ElementsAre(NodeDependency{"@s/x", "dependencies"},
                                       NodeDependency{"a", "devDependencies"},
                                       NodeDependency{"b", "devDependencies"}));
    // With these flags, only the devDependencies entries remain.
    EXPECT_THAT(select_node_dependencies(*declared, false, true, true),
                ElementsAre(NodeDependency{"a", "devDependencies"},
                            NodeDependency{"b", "devDependencies"}));
}

TEST_F(NodeTest, ManifestErrors) {
    // Each name breaks a path rule: it is empty, has an empty, "." or ".." part, or has a
    // backslash. Any one of them fails the whole read.
    for (const char* name : {"../evil", "a//b", "", "a\\\\b", "./x", "a/."}) {
        put_file(dir_ / "package.json", std::string(R"({"dependencies": {")") + name + R"(": "1"}})");
        auto declared = read_node_dependencies(fs_, dir_ / "package.json");
        ASSERT_FALSE(declared) << name;
        EXPECT_THAT(declared.error().message(), HasSubstr("invalid node package name: "));
    }
    put_file(dir_ / "package.json", "{ not json");
    auto broken = read_node_dependencies(fs_, dir_ / "package.json");
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message(), HasSubstr("invalid package.json: "));
    put_file(dir_ / "package.json", "[1, 2]");
    // Valid JSON that is not an object gives an empty list, unlike unparsable text, which fails.
    EXPECT_THAT(*read_node_dependencies(fs_, dir_ / "package.json"), IsEmpty());
}

TEST_F(NodeTest, WalksPackagesAndScopes) {
    const std::string modules = dir_ / "node_modules";
    put_file(modules + "/@acme/kit/package.json", R"({"name": "@acme/kit", "version": "2.0.0"})");
    put_file(modules + "/@acme/kit/skills/lint/SKILL.md", document("lint"));
    put_file(modules + "/plain/package.json", R"({"version": 3})");
    put_file(modules + "/plain/.agents/skills/fmt/SKILL.md", document("fmt"));
    put_file(modules + "/broken/package.json", "{");
    put_file(modules + "/broken/skills/x/SKILL.md", document("x"));
    put_file(modules + "/.bin/skills/y/SKILL.md", document("y"));
    put_file(modules + "/.package-lock.json", "{}");

    // Skills are found under both skills/ and .agents/skills/, and scoped packages one level
    // deeper. Dot-prefixed entries and broken, whose package.json cannot be parsed, add neither
    // skills nor warnings.
    auto skills = discover_node_module_skills(fs_, modules, warn_);
    ASSERT_TRUE(skills) << skills.error().message();
    ASSERT_EQ(skills->size(), 2u);
    EXPECT_EQ((*skills)[0].package_name, "@acme/kit");
    EXPECT_EQ((*skills)[0].package_version, "2.0.0");
    EXPECT_EQ((*skills)[0].package_ecosystem, "node");
    // A package.json with no name and a numeric version falls back to unknown and 0.0.0.
    EXPECT_EQ((*skills)[1].package_name, "unknown");
    EXPECT_EQ((*skills)[1].package_version, "0.0.0");
    EXPECT_THAT(warnings_, IsEmpty());
    // A missing node_modules directory gives an empty result, not an error.
    EXPECT_THAT(*discover_node_module_skills(fs_, dir_ / "absent", warn_), IsEmpty());
}

TEST_F(NodeTest, PackageWarningsInOrder) {
    const std::string package = dir_ / "pkg";
    put_file(package + "/package.json", R"({"name": "pkg"})");
    put_file(package + "/.agents/skills/Review/SKILL.md", document("review"));
    put_file(package + "/skills/review/SKILL.md", document("review"));
    put_file(package + "/skills/notes/readme.md", "no skill here");
    put_file(package + "/skills/ok/SKILL.md", document("ok"));
    put_file(package + "/skills/afile", "not a directory");

    auto skills = package_skills(fs_, package, warn_);
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].name, "ok");
    // A directory without SKILL.md warns first. Review and review then clash as one name, so both
    // copies are dropped with a single warning. The plain file afile is ignored silently.
    EXPECT_THAT(warnings_,
                ElementsAre(package + "/skills/notes: could not load skill (entity not found)",
                            "ambiguous duplicate skill directory name review found in package " +
                                package + "; both copies ignored"));
}

TEST_F(NodeTest, SymlinkLoopInNodeModulesEnds) {
    const std::string modules = dir_ / "node_modules";
    put_file(modules + "/pkg/package.json", R"({"name": "pkg"})");
    put_file(modules + "/pkg/skills/s/SKILL.md", document("s"));
    // The loop link inside the skill points back at node_modules. It is skipped with a warning
    // instead of being followed, so the walk ends and the skill has no resources.
    stdfs::create_symlink(modules, modules + "/pkg/skills/s/loop");
    stdfs::create_symlink(modules, modules + "/self");
    auto skills = discover_node_module_skills(fs_, modules, warn_);
    ASSERT_TRUE(skills);
    ASSERT_EQ(skills->size(), 1u);  // "self" has no package.json of its own
    EXPECT_THAT((*skills)[0].resources, IsEmpty());
    EXPECT_THAT(warnings_, ElementsAre("skipping link " + modules +
                                       "/pkg/skills/s/loop that leaves the skill directory"));
}

}  // namespace
}  // namespace mivora::deps
