#include "core/skill/install.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/resources.hpp"
#include "support/temp_dir.hpp"

namespace mivora::skill {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

Skill make_skill(std::vector<Resource> resources = {}) {
    Skill skill;
    skill.name = "demo";
    skill.description = "Does things";
    skill.body = "Body";
    skill.resources = std::move(resources);
    return skill;
}

std::vector<std::string> tree_of(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        paths.push_back(stdfs::relative(entry.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> paths_of(const Skill& skill) {
    std::vector<std::string> paths;
    for (const Resource& resource : skill.resources) paths.push_back(resource.relative_path);
    return paths;
}

struct RejectCase {
    const char* label;
    Skill skill;
    std::optional<std::string> destination;
    const char* message;
};

void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.label; }

class InstallRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(InstallRejectTest, FailsBeforeWritingAnything) {
    TempDir dir;
    fs::NativeFileSystem fs;
    const RejectCase& c = GetParam();
    auto installed = install_to(c.skill, dir / "skills", c.destination, false, fs);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), c.message);
    auto replaced = replace_to(c.skill, dir / "skills", c.destination, fs);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), c.message);
    EXPECT_FALSE(stdfs::exists(dir / "skills"));
}

Skill with_description(std::string description) {
    Skill skill = make_skill();
    skill.description = std::move(description);
    return skill;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRejectTest,
    ::testing::Values(
        RejectCase{"EmptyDescription", with_description(""), std::nullopt,
                   "skill description must contain 1-1024 characters"},
        RejectCase{"BadDestinationName", make_skill(), "Bad_Name",
                   "invalid skill name \"Bad_Name\": use 1-64 lowercase letters, numbers, and "
                   "single hyphens"},
        RejectCase{"DestinationLeavingTheDirectory", make_skill(), "../escape",
                   "invalid skill name \"../escape\": use 1-64 lowercase letters, numbers, and "
                   "single hyphens"},
        RejectCase{"CaseOnlyDuplicate",
                   make_skill({{"scripts/Run.sh", "script", "a"},
                               {"scripts/run.sh", "script", "b"}}),
                   std::nullopt, "duplicate resource path: scripts/run.sh"},
        RejectCase{"ResourceLeavingTheSkill", make_skill({{"../../outside", "other", "x"}}),
                   std::nullopt, "invalid relative resource path: ../../outside"},
        RejectCase{"ResourceOverwritingTheDocument", make_skill({{"skill.md", "other", "x"}}),
                   std::nullopt, "invalid relative resource path: skill.md"}),
    [](const auto& info) { return std::string(info.param.label); });

class InstallTest : public ::testing::Test {
protected:
    std::string skills() const { return dir / "skills"; }
    std::string destination() const { return dir / "skills/demo"; }

    TempDir dir;
    fs::NativeFileSystem fs;
};

TEST_F(InstallTest, InstallToWritesTheDocumentWithProvenanceAndTheResources) {
    Skill skill = make_skill({{"scripts/run.sh", "script", "#!/bin/sh\n"},
                              {"references/deep/a.md", "reference", "# A"}});
    skill.source = "repository";
    skill.repository_url = "https://example.test/acme/skills";
    skill.metadata["author"] = "me";
    auto installed = install_to(skill, skills(), std::nullopt, false, fs);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->path, destination());
    EXPECT_EQ(installed->metadata.at("mivora-source"), "repository");
    EXPECT_EQ(installed->metadata.at("author"), "me");
    EXPECT_EQ(installed->source, "repository");
    EXPECT_EQ(installed->repository_url, "https://example.test/acme/skills");
    EXPECT_THAT(paths_of(*installed), ElementsAre("references/deep/a.md", "scripts/run.sh"));
    EXPECT_EQ(file_content(destination() + "/scripts/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(installed->raw, file_content(destination() + "/SKILL.md"));
    EXPECT_THAT(installed->raw, HasSubstr("metadata:\n  author: me\n  mivora-repository-url:"));
}

TEST_F(InstallTest, InstallToUnderAnotherNameKeepsTheSkillName) {
    auto installed = install_to(make_skill(), skills(), std::string("tools-next"), false, fs);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->path, dir / "skills/tools-next");
    EXPECT_EQ(installed->name, "demo");
}

TEST_F(InstallTest, InstallToAgainRefusesWithoutOverwriteAndMergesWithIt) {
    ASSERT_TRUE(install_to(make_skill({{"old.txt", "other", "old"}}), skills(), std::nullopt,
                           false, fs));
    Skill second = make_skill({{"new.txt", "other", "new"}});
    second.description = "Second version";

    auto refused = install_to(second, skills(), std::nullopt, false, fs);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "refusing to overwrite existing file: " + destination() + "/SKILL.md");

    auto merged = install_to(second, skills(), std::nullopt, true, fs);
    ASSERT_TRUE(merged.has_value()) << merged.error().message();
    EXPECT_EQ(merged->description, "Second version");
    EXPECT_THAT(paths_of(*merged), ElementsAre("new.txt", "old.txt"));
}

TEST_F(InstallTest, ReplaceToLeavesExactlyTheNewTree) {
    Skill first = make_skill({{"old.txt", "other", "old"}, {"scripts/x.sh", "script", "x"}});
    ASSERT_TRUE(install_to(first, skills(), std::nullopt, false, fs));
    Skill second = make_skill({{"new.txt", "other", "new"}});
    second.description = "Second version";
    auto replaced = replace_to(second, skills(), std::nullopt, fs);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_EQ(replaced->description, "Second version");
    EXPECT_EQ(replaced->path, destination());
    EXPECT_THAT(paths_of(*replaced), ElementsAre("new.txt"));
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/new.txt"));
}

TEST_F(InstallTest, ReplaceToOntoNothingIsAFreshInstall) {
    auto replaced = replace_to(make_skill({{"a.txt", "other", "a"}}), skills(), std::nullopt, fs);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/a.txt"));
}

TEST_F(InstallTest, AFailedReplacementKeepsTheOldTreeAndItsStagingIsGone) {
    ASSERT_TRUE(install_to(make_skill({{"old.txt", "other", "old"}}), skills(), std::nullopt,
                           false, fs));
    // A resource whose parent is a file cannot be written.
    Skill broken = make_skill({{"a", "other", "file"}, {"a/b", "other", "below a file"}});
    auto replaced = replace_to(broken, skills(), std::nullopt, fs);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), "File exists (os error 17)");
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/old.txt"));
}

TEST_F(InstallTest, ReplaceToClearsStagingLeftByAKilledProcess) {
    ASSERT_TRUE(install_to(make_skill(), skills(), std::nullopt, false, fs));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    put_file(fmt::format("{}/.demo.mivora-tmp-{}-0/SKILL.md", skills(), child), "half");
    ASSERT_TRUE(replace_to(make_skill(), skills(), std::nullopt, fs));
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md"));
}

TEST_F(InstallTest, WithoutSkillsDirectoryTheAgentsDirectoryOfTheWorkingDirectoryIsUsed) {
    const stdfs::path before = stdfs::current_path();
    stdfs::current_path(dir.path());
    auto installed = install_to(make_skill(), std::nullopt, std::nullopt, false, fs);
    auto replaced = replace_to(make_skill(), std::nullopt, std::string("other"), fs);
    stdfs::current_path(before);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    const std::string cwd = stdfs::canonical(dir.path()).string();
    EXPECT_EQ(installed->path, cwd + "/.agents/skills/demo");
    EXPECT_EQ(replaced->path, cwd + "/.agents/skills/other");
}

TEST_F(InstallTest, ARoundTripKeepsContentAndDropsUnknownKeys) {
    put_file(dir / "src/SKILL.md",
             "---\nname: demo\ndescription: Does things\nlicense: MIT\nextra-key: dropped\n"
             "metadata:\n  author: me\n---\nBody text\n");
    put_file(dir / "src/scripts/run.sh", "run");
    auto source = load_skill_directory(fs, dir / "src");
    ASSERT_TRUE(source.has_value()) << source.error().message();
    auto installed = replace_to(*source, skills(), std::nullopt, fs);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->license, "MIT");
    EXPECT_EQ(installed->body, source->body);
    EXPECT_EQ(installed->resources, source->resources);
    EXPECT_THAT(installed->raw, Not(HasSubstr("extra-key")));
    EXPECT_EQ(installed->metadata.at("mivora-source"), "unknown");
}

}  // namespace
}  // namespace mivora::skill
