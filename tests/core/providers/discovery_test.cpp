/*
 * Tests turning a repository snapshot into skill records. skill_directories lists every directory
 * at or below the location's path that holds an exact "SKILL.md" component, in byte order.
 * discover_snapshot_skills then reads each document, attaches the files below that directory as
 * resources, and records provenance built from the snapshot's ref. Unreadable documents are
 * skipped with warnings, the call fails with the first error only when none can be read, and every
 * copied byte counts against a total cap. discover_repository_skills fetches the snapshot through
 * the provider found from the URL before discovery.
 */
#include "core/providers/discovery.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;

// A minimal valid SKILL.md whose frontmatter name and description come from the argument.
std::string doc(const std::string& name) {
    return "---\nname: " + name + "\ndescription: Does " + name + "\n---\nBody of " + name + "\n";
}

// With no provider given, it is inferred from the URL host. A failed parse is recorded before the
// dereference.
RepositoryLocation location(const std::string& url,
                            std::optional<RepositoryProvider> provider = std::nullopt) {
    auto parsed = parse_repository_location(url, provider);
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
    return *parsed;
}

// Fields in order: source_ref "main", commit "c0ffee" and the file map; provenance URLs and commit
// checks below rely on these values.
RepositorySnapshot snapshot(std::map<std::string, std::string> files) {
    return {"main", "c0ffee", std::move(files)};
}

struct DirectoryCase {
    std::string name;
    std::string path;  // location path appended to the URL
    std::vector<std::string> files;
    std::vector<std::string> expected;  // empty: no SKILL.md found
};

class FindsSkillDirectories : public testing::TestWithParam<DirectoryCase> {};

TEST_P(FindsSkillDirectories, AtOrBelowPath) {
    const auto& c = GetParam();
    std::map<std::string, std::string> files;
    // Only the paths matter to directory search, so every file holds "x".
    for (const auto& path : c.files) files[path] = "x";
    // An empty path means the repository root; otherwise the path is addressed through
    // /tree/main/.
    std::string url =
        "https://github.com/acme/skills" + (c.path.empty() ? "" : "/tree/main/" + c.path);
    auto directories = skill_directories(location(url), snapshot(files));
    if (c.expected.empty()) {
        ASSERT_FALSE(directories.has_value());
        EXPECT_EQ(directories.error().message(), "no SKILL.md found at " + url);
    } else {
        ASSERT_TRUE(directories.has_value()) << directories.error().message();
        EXPECT_EQ(*directories, c.expected);
    }
}

// The root directory is reported as ".". A path selects only directories at or below it, so
// "tools" excludes the root skill, and "tool" matches nothing because it is not a whole component.
// The name must be exactly "SKILL.md" and a whole component. Order is by bytes: "a" < "a-b" <
// "a/b" because '-' sorts before '/'. Backslashes in keys become slashes.
INSTANTIATE_TEST_SUITE_P(
    Rules, FindsSkillDirectories,
    testing::Values(
        DirectoryCase{"root_and_nested",
                      "",
                      {"SKILL.md", "tools/lint/SKILL.md", "x.md"},
                      {".", "tools/lint"}},
        DirectoryCase{"path_prefix", "tools", {"SKILL.md", "tools/lint/SKILL.md"}, {"tools/lint"}},
        DirectoryCase{"path_itself",
                      "tools/lint",
                      {"tools/lint/SKILL.md", "tools/lint/x/SKILL.md"},
                      {"tools/lint", "tools/lint/x"}},
        DirectoryCase{"prefix_is_not_a_directory", "tool", {"tools/lint/SKILL.md"}, {}},
        DirectoryCase{"lower_case_is_not_a_document", "", {"a/skill.md", "b/Skill.MD"}, {}},
        DirectoryCase{"suffix_must_be_a_component", "", {"a/MYSKILL.md"}, {}},
        DirectoryCase{
            "byte_order", "", {"a-b/SKILL.md", "a/b/SKILL.md", "a/SKILL.md"}, {"a", "a-b", "a/b"}},
        DirectoryCase{"backslashes_become_slashes", "", {"a\\b/SKILL.md"}, {"a/b"}}),
    [](const auto& info) { return info.param.name; });

TEST(DiscoverSnapshotSkills, BuildsRecordsWithResourcesAndProvenance) {
    // The root skill takes every other file in the snapshot as a resource, including the nested
    // skill's files. Its own SKILL.md is not among them. tools/lintel is not inside tools/lint,
    // because only a whole component counts.
    auto skills =
        discover_snapshot_skills(location("https://github.com/acme/skills"),
                                 snapshot({{"SKILL.md", doc("root")},
                                           {"scripts/run.sh", "#!/bin/sh"},
                                           {"tools/lint/SKILL.md", doc("lint")},
                                           {"tools/lint/references/guide.md", "guide"},
                                           {"tools/lint/assets/logo.svg", "<svg/>"},
                                           {"tools/lintel/SKILL.txt", "not below lint"}}));
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    ASSERT_EQ(skills->size(), 2u);

    // Records follow directory order, so the root comes before tools/lint.
    const auto& root = (*skills)[0];
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(root.source, "repository");
    EXPECT_EQ(root.repository_url, "https://github.com/acme/skills");
    EXPECT_EQ(root.repository_commit_sha, "c0ffee");
    EXPECT_EQ(root.repository_provider, RepositoryProvider::GitHub);
    // The root skill has no path, and its repository_url is the plain repository URL.
    EXPECT_EQ(root.path, std::nullopt);
    std::vector<std::string> root_paths;
    for (const auto& resource : root.resources) root_paths.push_back(resource.relative_path);
    EXPECT_EQ(root_paths, (std::vector<std::string>{
                              "scripts/run.sh", "tools/lint/SKILL.md", "tools/lint/assets/logo.svg",
                              "tools/lint/references/guide.md", "tools/lintel/SKILL.txt"}));

    // Files shared by nested skills keep their bytes in every record.
    EXPECT_EQ(root.resources[1].raw, doc("lint"));
    EXPECT_EQ(root.resources[3].raw, "guide");

    const auto& lint = (*skills)[1];
    EXPECT_EQ(lint.name, "lint");
    // A nested skill's URL adds /tree/<source_ref>/<directory>.
    EXPECT_EQ(lint.repository_url, "https://github.com/acme/skills/tree/main/tools/lint");
    // Resource paths are relative to the skill directory, and the kind follows the top folder:
    // assets gives "asset", references gives "reference".
    EXPECT_EQ(lint.resources,
              (std::vector<skill::Resource>{{"assets/logo.svg", "asset", "<svg/>"},
                                            {"references/guide.md", "reference", "guide"}}));
}

TEST(DiscoverSnapshotSkills, SourceUrlFollowsRefNotCommitForEveryProvider) {
    struct Case {
        std::string url;
        std::optional<RepositoryProvider> provider;
        std::string expected;
    };
    // The URLs name the snapshot's source_ref "main", not the "dev" in the input URL or the
    // commit. Bitbucket Cloud uses /src/main/s, and Data Center uses /browse/s with ?at=main.
    for (const auto& c : std::vector<Case>{
             {"https://bitbucket.org/w/r/src/dev", {}, "https://bitbucket.org/w/r/src/main/s"},
             {"http://h/ctx/projects/K/repos/r", RepositoryProvider::BitbucketDataCenter,
              "http://h/ctx/projects/K/repos/r/browse/s?at=main"}}) {
        auto skills = discover_snapshot_skills(location(c.url, c.provider),
                                               snapshot({{"s/SKILL.md", doc("s")}}));
        ASSERT_TRUE(skills.has_value()) << skills.error().message();
        EXPECT_EQ(skills->at(0).repository_url, c.expected);
        EXPECT_EQ(skills->at(0).repository_provider, location(c.url, c.provider).provider);
    }
}

TEST(DiscoverSnapshotSkills, BadDocumentsAreSkippedWhileOthersRead) {
    std::vector<std::string> warnings;
    auto warn = [&](const std::string& message) { warnings.push_back(message); };
    auto skills = discover_snapshot_skills(
        location("https://github.com/acme/skills"),
        snapshot({{"SKILL.md", "no frontmatter here"},
                  {"a/SKILL.md", doc("a")},
                  {"b/SKILL.md", "---\xff"},
                  {"b/shared.txt", "b's file"},
                  {"c/SKILL.md", doc("c")}}),
        warn);
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    ASSERT_EQ(skills->size(), 2u);
    EXPECT_EQ(skills->at(0).name, "a");
    EXPECT_EQ(skills->at(1).name, "c");
    // Each warning reads "skipping <directory>: <reason>". The readable skills a and c still come
    // back in directory order.
    EXPECT_EQ(warnings, (std::vector<std::string>{"skipping .: missing YAML frontmatter",
                                                  "skipping b: SKILL.md at b is not valid UTF-8"}));
}

TEST(DiscoverSnapshotSkills, SkippedRootLeavesNestedFilesToTheirSkill) {
    // The broken root would have taken a copy of every file; the nested skill
    // still gets its own bytes.
    auto skills = discover_snapshot_skills(location("https://github.com/acme/skills"),
                                           snapshot({{"SKILL.md", "no frontmatter here"},
                                                     {"n/SKILL.md", doc("n")},
                                                     {"n/notes.txt", "notes"}}));
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    ASSERT_EQ(skills->size(), 1u);
    // A file outside assets and references gets the kind "other".
    EXPECT_EQ(skills->at(0).resources,
              (std::vector<skill::Resource>{{"notes.txt", "other", "notes"}}));
}

TEST(DiscoverSnapshotSkills, NothingReadableFailsWithTheFirstErrorAndNoWarning) {
    struct Case {
        std::map<std::string, std::string> files;
        std::string expected;
    };
    // With nothing readable, the error is the one from the first directory in order, "a" here, and
    // no warning is sent. In the third case the directory normalises to a/b, but the key still
    // holds a backslash, so a/b/SKILL.md is not found.
    for (const auto& c : std::vector<Case>{
             {{{"a/SKILL.md", "no frontmatter here"}, {"b/SKILL.md", "---\xff"}},
              "missing YAML frontmatter"},
             {{{"a/SKILL.md", "---\xff"}}, "SKILL.md at a is not valid UTF-8"},
             {{{"a\\b/SKILL.md", doc("x")}}, "SKILL.md not found at a/b"}}) {
        std::vector<std::string> warnings;
        auto failed = discover_snapshot_skills(
            location("https://github.com/acme/skills"), snapshot(c.files),
            [&](const std::string& message) { warnings.push_back(message); });
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().message(), c.expected);
        EXPECT_TRUE(warnings.empty());
    }
}

TEST(DiscoverSnapshotSkills, NestedSkillsCountEveryCopyAgainstTheTotal) {
    // Twelve nested skills each hold the same 45 MiB file: 540 MiB of copies
    // from a 45 MiB snapshot.
    std::map<std::string, std::string> files;
    std::string directory;
    for (int level = 0; level < 12; ++level) {
        files[directory + "SKILL.md"] = doc("s" + std::to_string(level));
        directory += "n/";
    }
    // The file is 45 × 1048576 = 47185920 bytes, twelve directories deep, so each of the twelve
    // skills copies it: 566231040 bytes in total.
    files[directory + "big.txt"] = std::string(45 * 1048576, 'x');
    auto refused = discover_snapshot_skills(location("https://github.com/o/r"), snapshot(files));
    ASSERT_FALSE(refused.has_value());
    // The cap is 524288000 bytes, which is 500 × 1048576.
    EXPECT_EQ(refused.error().message(), "repository skills exceed maximum 524288000 bytes");

    files.erase("SKILL.md");  // ten copies fit
    files.erase("n/SKILL.md");
    // With ten skills left, the copies total 10 × 47185920 = 471859200 bytes, under the cap.
    auto accepted = discover_snapshot_skills(location("https://github.com/o/r"), snapshot(files));
    ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
    EXPECT_EQ(accepted->size(), 10u);
}

TEST(DiscoverRepositorySkills, FetchesThroughTheProviderOfTheUrl) {
    FakeTransport transport;
    const std::string api = "http://127.0.0.1:1/2.0/repositories/w/r";
    // Cloud flow: the ref "main" resolves to a hash, the source listing at that hash under "s"
    // names SKILL.md, and that file is then fetched. The API base is pointed at the fake by the
    // environment override below.
    transport.serve(api + "/commit/main", R"({"hash": "1111111111111111111111111111111111111111"})");
    transport.serve(api + "/src/1111111111111111111111111111111111111111/s",
                    R"({"values": [{"path": "s/SKILL.md", "type": "commit_file"}]})");
    transport.serve(api + "/src/1111111111111111111111111111111111111111/s/SKILL.md", doc("s"));
    net::ClientSettings settings =
        settings_with({{"MIVORA_BITBUCKET_CLOUD_API_BASE_URL", "http://127.0.0.1:1/2.0"}});
    // No provider is passed, so bitbucket.org in the URL selects Bitbucket Cloud.
    auto skills = discover_repository_skills("https://bitbucket.org/w/r/src/main/s", std::nullopt,
                                             settings, transport);
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    ASSERT_EQ(skills->size(), 1u);
    EXPECT_EQ(skills->at(0).repository_commit_sha, "1111111111111111111111111111111111111111");

    // An explicit provider that disagrees with the URL host is an error naming the given provider.
    auto mismatch = discover_repository_skills("https://bitbucket.org/w/r",
                                               RepositoryProvider::GitHub, settings, transport);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error().message(),
              "repository URL host does not match explicit provider github");
}

}  // namespace
}  // namespace mivora::providers
