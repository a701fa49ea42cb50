/*
 * Drives update_skill_now against a real temporary skills directory, with UpdateSources replaced
 * by lambdas that return a preset discovery result. Repository skills fetch from the location
 * parsed out of their URL and are replaced in place under their installed directory name.
 * Dependency skills are matched by package name and compared by version, and other outcomes leave
 * the installed copy untouched. The fixture counts repository calls and records the last location,
 * so tests can see whether and where the repository source was asked.
 */
#include "core/updates/update_now.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"
#include "support/temp_dir.hpp"

namespace mivora::updates {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::TempDir;

// The tree path after the ref, lint, is the location path the repository source should receive.
constexpr std::string_view kUrl = "https://github.com/acme/s/tree/main/lint";

// The single resource's file name shows which copy, old or new, is on disk.
skill::Skill lint(std::optional<std::string> commit, std::string resource = "old.md") {
    skill::Skill skill;
    skill.name = "lint";
    skill.description = "Lints";
    skill.body = "Lint things.";
    skill.source = "repository";
    skill.repository_provider = RepositoryProvider::GitHub;
    skill.repository_url = std::string(kUrl);
    skill.repository_commit_sha = std::move(commit);
    skill.resources.push_back({std::move(resource), "other", "content"});
    return skill;
}

// Dependency skill from docs-pkg; only the version varies between installed and discovered copies.
skill::Skill package(std::optional<std::string> version) {
    skill::Skill skill;
    skill.name = "docs";
    skill.description = "Docs";
    skill.source = "dependency";
    skill.package_name = "docs-pkg";
    skill.package_ecosystem = "python";
    skill.package_version = std::move(version);
    return skill;
}

struct Fixture {
    TempDir temp;
    fs::NativeFileSystem native;
    std::string directory = temp / "skills";
    // Both sources return this same value, so each test sets it to the discovery result it wants.
    Result<std::vector<skill::Skill>> discovered = std::vector<skill::Skill>{};
    int repository_calls = 0;
    providers::RepositoryLocation location_seen;

    // Installs under a directory name that differs from the skill's name.
    skill::Skill install(const skill::Skill& skill, const std::string& name) {
        Warnings warnings;
        auto installed = skill::install_to(skill, directory, name, false, native, warnings);
        EXPECT_TRUE(installed.has_value());
        return *installed;
    }

    UpdateSources sources() {
        UpdateSources sources;
        sources.repository = [this](const providers::RepositoryLocation& location,
                                    const net::ClientSettings&) {
            ++repository_calls;
            location_seen = location;
            return discovered;
        };
        // Also checks that dependencies are looked up for the skills directory the update was
        // given.
        sources.dependencies = [this](const std::string& skills_directory,
                                      const net::ClientSettings&) {
            EXPECT_EQ(skills_directory, directory);
            return discovered;
        };
        return sources;
    }

    Result<std::string> update(const skill::Skill& installed) {
        return update_skill_now(installed, directory, {}, native, sources());
    }
};

// old.md is gone, new.md holds the new resource, and the rewritten SKILL.md records the new
// commit. No second copy appears under the skill's own name.
TEST(UpdateSkillNow, RepositorySkillIsReplacedUnderItsDirectoryName) {
    Fixture f;
    skill::Skill installed = f.install(lint("1111111aaaa"), "my-lint");
    f.discovered = std::vector<skill::Skill>{lint("2222222bbbb", "new.md")};

    auto result = f.update(installed);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, "Updated my-lint with 2 files");
    EXPECT_EQ(f.location_seen.path, "lint");
    EXPECT_FALSE(stdfs::exists(f.directory + "/my-lint/old.md"));
    EXPECT_EQ(file_content(f.directory + "/my-lint/new.md"), "content");
    EXPECT_NE(file_content(f.directory + "/my-lint/SKILL.md").find("2222222bbbb"),
              std::string::npos);
    EXPECT_FALSE(stdfs::exists(f.directory + "/lint"));
}

TEST(UpdateSkillNow, RepositoryOutcomesThatLeaveTheCopyAlone) {
    struct Case {
        const char* name;
        Result<std::vector<skill::Skill>> discovered;
        Result<std::string> expected;
    };
    // A matching commit reports up to date with the full SHA, an empty discovery becomes a
    // not-found error, and a source error passes through unchanged. In every case SKILL.md stays
    // byte-identical and old.md remains.
    const Case cases[] = {
        {"current", std::vector<skill::Skill>{lint("1111111aaaa")},
         "my-lint is already up to date (1111111aaaa)"},
        {"gone", std::vector<skill::Skill>{}, fail("repository source not found")},
        {"server", fail("GitHub request failed with status 404"),
         fail("GitHub request failed with status 404")},
    };
    for (const Case& c : cases) {
        Fixture f;
        skill::Skill installed = f.install(lint("1111111aaaa"), "my-lint");
        std::string before = file_content(f.directory + "/my-lint/SKILL.md");
        f.discovered = c.discovered;
        auto result = f.update(installed);
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.name;
        if (result) {
            EXPECT_EQ(*result, *c.expected) << c.name;
        } else {
            EXPECT_EQ(result.error().message(), c.expected.error().message()) << c.name;
        }
        EXPECT_EQ(file_content(f.directory + "/my-lint/SKILL.md"), before) << c.name;
        EXPECT_TRUE(stdfs::exists(f.directory + "/my-lint/old.md")) << c.name;
    }
}

TEST(UpdateSkillNow, AFailedReplacementKeepsTheOldCopy) {
    Fixture f;
    skill::Skill installed = f.install(lint("1111111aaaa"), "my-lint");
    // A resource path leaving the skill directory makes the replacement fail, and nothing is
    // written beside the skills.
    f.discovered = std::vector<skill::Skill>{lint("2222222bbbb", "../escape.md")};
    EXPECT_FALSE(f.update(installed).has_value());
    EXPECT_TRUE(stdfs::exists(f.directory + "/my-lint/old.md"));
    EXPECT_FALSE(stdfs::exists(f.directory + "/escape.md"));
}

TEST(UpdateSkillNow, DependencySkill) {
    struct Case {
        const char* name;
        std::optional<std::string> installed_version;
        std::vector<skill::Skill> available;
        std::string expected;
    };
    skill::Skill stranger = package("2.0");
    stranger.package_name = "other-pkg";
    // stranger has another package name and is never matched. Absent versions on both sides count
    // as current, while a version that disappears counts as an update.
    const Case cases[] = {
        {"missing", "1.0", {stranger}, "No dependency source found for docs-dir"},
        {"same", "1.0", {package("1.0")}, "docs-dir is already up to date (1.0)"},
        {"both_absent", std::nullopt, {package(std::nullopt)},
         "docs-dir is already up to date (unknown)"},
        {"newer", "1.0", {stranger, package("2.0")}, "Updated docs-dir to 2.0"},
        {"version_dropped", "1.0", {package(std::nullopt)}, "Updated docs-dir to unknown"},
    };
    for (const Case& c : cases) {
        Fixture f;
        skill::Skill installed = f.install(package(c.installed_version), "docs-dir");
        f.discovered = c.available;
        auto result = f.update(installed);
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message();
        EXPECT_EQ(*result, c.expected) << c.name;
        // Dependency updates never go through the repository source.
        EXPECT_EQ(f.repository_calls, 0);
    }
}

// A skill with unknown source and no repository metadata gets a message without any source call.
TEST(UpdateSkillNow, UnknownSourceNeedsNoNetwork) {
    Fixture f;
    skill::Skill plain = lint(std::nullopt);
    plain.source = "unknown";
    plain.repository_url.reset();
    plain.repository_provider.reset();
    skill::Skill installed = f.install(plain, "plain");
    auto result = f.update(installed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "Cannot update plain: unknown source");
    EXPECT_EQ(f.repository_calls, 0);
}

}  // namespace
}  // namespace mivora::updates
