/*
 * Tests the skill record layer: skill_from_text reading provenance out of frontmatter metadata,
 * managed_metadata writing it back, package_reference, matches, the predicates, equality, and the
 * directory and document paths derived from a record. Most suites are parameterised over a case
 * struct whose label, where present, becomes the test name, so each row states only the inputs it
 * varies and the fields it expects. Two helpers build the inputs: one writes a whole frontmatter
 * document from a metadata map, and one gives a minimal Skill that cases then adjust. One test
 * renders a record with render_skill_text and parses it back, tying the writing and reading sides
 * together.
 */
#include "core/skill/skill.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mivora::skill {
namespace {

using Meta = std::map<std::string, std::string>;

// Builds a document named "demo" whose metadata block holds one indented, double-quoted line per
// entry, followed by the body "Body". std::map iterates in key order, so equal maps always give
// the same text. An empty map still emits the "metadata:" line with nothing under it.
std::string document_with_metadata(const Meta& metadata) {
    std::string text = "---\nname: demo\ndescription: Does things\nmetadata:\n";
    for (const auto& [key, value] : metadata) text += "  " + key + ": \"" + value + "\"\n";
    return text + "---\nBody\n";
}

// One provenance row: metadata goes into the document, given is the explicit Provenance passed to
// skill_from_text, and the remaining members are the expected fields. The trailing optionals
// default to empty, so a short row such as the "nothing" case expects every package and repository
// field to be absent.
struct ProvenanceCase {
    std::string label;
    Meta metadata;
    Provenance given;
    std::string source;
    std::optional<std::string> package_name{}, package_version{}, package_ecosystem{};
    std::optional<RepositoryProvider> provider{};
    std::optional<std::string> url{}, sha{};
};

class SkillProvenance : public testing::TestWithParam<ProvenanceCase> {};

// Besides the provenance fields, each row checks that raw is the exact input text, path is the one
// passed in, and resources stay empty because only text is parsed.
TEST_P(SkillProvenance, ExplicitValuesWinOverManagedKeys) {
    const auto& c = GetParam();
    std::string text = document_with_metadata(c.metadata);
    auto skill = skill_from_text(text, "/skills/demo", c.given);
    // ASSERT stops the test before a failed result is dereferenced, and the streamed message shows
    // the parser's reason.
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_EQ(skill->source, c.source);
    EXPECT_EQ(skill->package_name, c.package_name);
    EXPECT_EQ(skill->package_version, c.package_version);
    EXPECT_EQ(skill->package_ecosystem, c.package_ecosystem);
    EXPECT_EQ(skill->repository_provider, c.provider);
    EXPECT_EQ(skill->repository_url, c.url);
    EXPECT_EQ(skill->repository_commit_sha, c.sha);
    // The managed keys stay in the record's metadata after being read.
    EXPECT_EQ(skill->metadata, c.metadata);
    EXPECT_EQ(skill->raw, text);
    EXPECT_EQ(skill->path, "/skills/demo");
    EXPECT_TRUE(skill->resources.empty());
}

// Rows in order: no keys gives source "unknown"; the source value is matched with its exact letter
// case, so "Repository" also gives "unknown"; an unrecognised provider name leaves the provider
// absent; a dependency without an ecosystem gets "python", whether the source came from metadata
// or was given explicitly; an explicit source is taken as any text. In the last row, explicit
// fields replace stored ones one by one, while fields left unset fall back to metadata. For
// example, the stored empty package version comes back as "" rather than absent, and source stays
// "unknown" because no source key is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillProvenance,
    testing::Values(
        ProvenanceCase{"nothing", {}, {}, "unknown"},
        ProvenanceCase{"repository_from_metadata",
                       {{"mivora-source", "repository"},
                        {"mivora-repository-url", "https://example.test/a/b"},
                        {"mivora-repository-provider", "github"},
                        {"mivora-repository-commit-sha", "abc"}},
                       {}, "repository", std::nullopt, std::nullopt, std::nullopt,
                       RepositoryProvider::GitHub, "https://example.test/a/b", "abc"},
        ProvenanceCase{"source_letter_case", {{"mivora-source", "Repository"}}, {}, "unknown"},
        ProvenanceCase{"unknown_provider_absent", {{"mivora-repository-provider", "gitlab"}}, {},
                       "unknown"},
        ProvenanceCase{"dependency_defaults_to_python",
                       {{"mivora-source", "dependency"}, {"mivora-package-name", "pkg"}}, {},
                       "dependency", "pkg", std::nullopt, "python"},
        ProvenanceCase{"explicit_ecosystem", {{"mivora-source", "dependency"}},
                       Provenance{.package_ecosystem = "node"}, "dependency", std::nullopt,
                       std::nullopt, "node"},
        ProvenanceCase{"explicit_source_any_text", {{"mivora-source", "repository"}},
                       Provenance{.source = "custom"}, "custom"},
        ProvenanceCase{"explicit_dependency_without_ecosystem", {},
                       Provenance{.source = "dependency"}, "dependency", std::nullopt,
                       std::nullopt, "python"},
        ProvenanceCase{"explicit_over_stored",
                       {{"mivora-package-name", "old"},
                        {"mivora-package-version", ""},
                        {"mivora-repository-provider", "github"},
                        {"mivora-repository-url", "u1"}},
                       Provenance{.package_name = "new",
                                  .repository_provider = RepositoryProvider::BitbucketCloud,
                                  .repository_url = "u2"},
                       "unknown", "new", "", std::nullopt, RepositoryProvider::BitbucketCloud,
                       "u2"}),
    [](const auto& info) { return info.param.label; });

// Called with the text alone, so path and provenance take their defaults. A document with no
// frontmatter fails with the parser's message unchanged.
TEST(SkillProvenance, ParseFailuresPassThrough) {
    auto skill = skill_from_text("no frontmatter");
    ASSERT_FALSE(skill.has_value());
    EXPECT_EQ(skill.error().message(), "missing YAML frontmatter");
}

// A minimal record with a name and the description "d"; every other field keeps its default, so
// each case sets only what it tests.
Skill record(std::string name = "demo") {
    Skill skill;
    skill.name = std::move(name);
    skill.description = "d";
    return skill;
}

// The author's keys survive and the record's fields overwrite the managed keys. For instance,
// stored source "dependency" becomes "repository" from the field, while "kept" stays because
// package_name is absent. Absent fields add no key, an empty commit sha is written as "", and the
// provider is written as "bitbucket-data-center".
TEST(SkillManagedMetadata, WritesProvenanceOverTheAuthorsKeys) {
    Skill plain = record();
    plain.metadata = {{"author", "me"}};
    // A plain record gains only the source key next to the author's entry.
    EXPECT_EQ(managed_metadata(plain), (Meta{{"author", "me"}, {"mivora-source", "unknown"}}));

    Skill full = record();
    full.source = "repository";
    full.metadata = {{"mivora-source", "dependency"},
                     {"mivora-package-name", "kept"},
                     {"zz", "z"}};
    full.repository_url = "https://example.test/r";
    full.repository_commit_sha = "";
    full.repository_provider = RepositoryProvider::BitbucketDataCenter;
    full.package_ecosystem = "maven";
    EXPECT_EQ(managed_metadata(full),
              (Meta{{"mivora-package-ecosystem", "maven"},
                    {"mivora-package-name", "kept"},
                    {"mivora-repository-commit-sha", ""},
                    {"mivora-repository-provider", "bitbucket-data-center"},
                    {"mivora-repository-url", "https://example.test/r"},
                    {"mivora-source", "repository"},
                    {"zz", "z"}}));

    // A source text outside the three known ones is not written.
    Skill odd = record();
    odd.source = "custom";
    // With no author keys either, the result is an entirely empty map.
    EXPECT_TRUE(managed_metadata(odd).empty());
}

TEST(SkillManagedMetadata, InstalledDocumentReadsBackItsProvenance) {
    Skill skill = record();
    skill.source = "dependency";
    skill.package_name = "@scope/pkg";
    skill.package_version = "1.0.0";
    skill.package_ecosystem = "node";
    auto loaded = skill_from_text(render_skill_text(skill, managed_metadata(skill)));
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(loaded->source, "dependency");
    EXPECT_EQ(loaded->package_name, "@scope/pkg");
    EXPECT_EQ(package_reference(*loaded), "@scope/pkg@1.0.0");
    EXPECT_TRUE(is_installed(*loaded));
}

// Every member is optional; an absent reference is the expected result when there is nothing to
// name.
struct ReferenceCase {
    std::optional<std::string> name, version, ecosystem, reference;
};

class SkillPackageReference : public testing::TestWithParam<ReferenceCase> {};

// Rows: with no name there is no reference, even with a version. Node joins with "@". A missing or
// empty version gives the bare name. Python, an absent ecosystem and the unlisted "cargo" all join
// with "==". Maven joins with ":", so "g:a" and "3" give "g:a:3".
TEST_P(SkillPackageReference, JoinsNameAndVersionPerEcosystem) {
    Skill skill = record();
    skill.package_name = GetParam().name;
    skill.package_version = GetParam().version;
    skill.package_ecosystem = GetParam().ecosystem;
    EXPECT_EQ(package_reference(skill), GetParam().reference);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkillPackageReference,
    testing::Values(ReferenceCase{std::nullopt, "1.2", "node", std::nullopt},
                    ReferenceCase{"demo", "1.2", "node", "demo@1.2"},
                    ReferenceCase{"demo", std::nullopt, "node", "demo"},
                    ReferenceCase{"demo", "", "python", "demo"},
                    ReferenceCase{"demo", "1.2", std::nullopt, "demo==1.2"},
                    ReferenceCase{"demo", "1.2", "python", "demo==1.2"},
                    ReferenceCase{"g:a", "3", "maven", "g:a:3"},
                    ReferenceCase{"demo", "1.2", "cargo", "demo==1.2"}));

// Two records and whether they are expected to count as the same skill.
struct MatchCase {
    std::string label;
    Skill a, b;
    bool match;
};

// A record with a package name and an optional ecosystem, repository fields left unset.
Skill packaged(std::string name, std::string package, std::optional<std::string> ecosystem) {
    Skill skill = record(std::move(name));
    skill.package_name = std::move(package);
    skill.package_ecosystem = std::move(ecosystem);
    return skill;
}

// A record with a repository URL and an optional provider, package fields left unset.
Skill hosted(std::string name, std::string url, std::optional<RepositoryProvider> provider) {
    Skill skill = record(std::move(name));
    skill.repository_url = std::move(url);
    skill.repository_provider = provider;
    return skill;
}

class SkillMatches : public testing::TestWithParam<MatchCase> {};

// Each row is checked in both argument orders, so matches must be symmetric for every case.
TEST_P(SkillMatches, DecidesByPackageThenRepositoryThenName) {
    const auto& c = GetParam();
    EXPECT_EQ(matches(c.a, c.b), c.match);
    EXPECT_EQ(matches(c.b, c.a), c.match);
}

constexpr auto kGitHub = RepositoryProvider::GitHub;

// Package rule: when both records have package names, they match only if package, ecosystem and
// skill name all agree; a missing ecosystem on one side fails, and differing packages fail even
// when the repositories are equal. When only one side has a package, names decide. Repository
// rule: the same URL and provider match even with different names, but URLs are compared with
// their letter case. If either provider is missing, names decide, so two records sharing a URL
// without providers and with different names do not match.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillMatches,
    testing::Values(
        MatchCase{"same_names", record("a"), record("a"), true},
        MatchCase{"name_case_differs", record("a"), record("A"), false},
        MatchCase{"same_package", packaged("a", "p", "node"), packaged("a", "p", "node"), true},
        MatchCase{"package_but_other_name", packaged("a", "p", "node"), packaged("b", "p", "node"),
                  false},
        MatchCase{"one_ecosystem_missing", packaged("a", "p", "python"),
                  packaged("a", "p", std::nullopt), false},
        MatchCase{"ecosystems_differ", packaged("a", "p", "python"), packaged("a", "p", "node"),
                  false},
        MatchCase{"packages_differ", packaged("a", "p", std::nullopt),
                  packaged("a", "q", std::nullopt), false},
        MatchCase{"package_rule_before_repository",
                  [] { Skill s = packaged("a", "p", "node"); s.repository_url = "u"; s.repository_provider = kGitHub; return s; }(),
                  [] { Skill s = packaged("a", "q", "node"); s.repository_url = "u"; s.repository_provider = kGitHub; return s; }(),
                  false},
        MatchCase{"one_package_falls_to_name", packaged("a", "p", "node"), record("a"), true},
        MatchCase{"same_repository_other_names", hosted("a", "u", kGitHub), hosted("b", "u", kGitHub),
                  true},
        MatchCase{"providers_differ", hosted("a", "u", kGitHub),
                  hosted("a", "u", RepositoryProvider::BitbucketCloud), false},
        MatchCase{"urls_differ", hosted("a", "u", kGitHub), hosted("a", "U", kGitHub), false},
        MatchCase{"provider_missing_falls_to_name", hosted("a", "u", kGitHub),
                  hosted("a", "v", std::nullopt), true},
        MatchCase{"provider_missing_other_names", hosted("a", "u", std::nullopt),
                  hosted("b", "u", std::nullopt), false}),
    [](const auto& info) { return info.param.label; });

// A bare record is not installed, not a dependency and cannot update, yet counts as text because
// its raw is empty. Any managed key in metadata makes it installed.
TEST(SkillPredicates, FollowSourceMetadataAndBytes) {
    Skill skill = record();
    EXPECT_FALSE(is_installed(skill));
    EXPECT_FALSE(is_dependency(skill));
    EXPECT_FALSE(can_update(skill));
    EXPECT_TRUE(is_text(skill));

    skill.metadata = {{"author", "x"}, {"mivora-repository-url", ""}};
    EXPECT_TRUE(is_installed(skill));
    EXPECT_FALSE(can_update(skill));  // the field, not the key, counts
    // An empty URL still counts as a set repository_url field for can_update.
    skill.repository_url = "";
    EXPECT_TRUE(can_update(skill));

    Skill dependency = record();
    dependency.source = "dependency";
    // Source "dependency" alone is enough for both predicates.
    EXPECT_TRUE(is_dependency(dependency));
    EXPECT_TRUE(can_update(dependency));

    // These raw bytes are not accepted as text.
    dependency.raw = "---\n\xC3(\n";
    EXPECT_FALSE(is_text(dependency));
}

// The resource entry is path, kind and content, and entries are compared member by member.
TEST(SkillEquality, ComparesEveryField) {
    Skill a = record();
    a.resources = {{"scripts/a.sh", "script", "x"}};
    Skill b = a;
    EXPECT_EQ(a, b);
    b.resources[0].kind = "other";
    EXPECT_NE(a, b);
    // b is reset to a before each change, so only one field differs per check.
    b = a;
    b.repository_provider = kGitHub;
    EXPECT_NE(a, b);
    b = a;
    b.raw = "x";
    EXPECT_NE(a, b);
}

// Input path, the expected directory name and the expected document path, absent when the record
// has no path.
struct PathCase {
    std::optional<std::string> path;
    std::string directory_name;
    std::optional<std::string> markdown;
};

class SkillPaths : public testing::TestWithParam<PathCase> {};

// directory_name takes the last path component and falls back to the skill name when the path is
// absent or the component is empty, ".", "..", a root, a bare drive, or not accepted as text.
// "/skills/demo/." still gives "demo", whereas "." alone falls back. skill_markdown_path appends
// "SKILL.md" without normalising: an existing trailing separator is reused, "." components stay,
// and an empty path gives "SKILL.md" alone.
TEST_P(SkillPaths, NameTheDirectoryAndItsDocument) {
    Skill skill = record("fallback");
    skill.path = GetParam().path;
    EXPECT_EQ(directory_name(skill), GetParam().directory_name);
    EXPECT_EQ(skill_markdown_path(skill), GetParam().markdown);
}

// Backslash paths split on backslashes, so the UNC row ends in "x". A drive-letter path is joined
// with a backslash even when it uses forward slashes, as in "C:/skills/demo\\SKILL.md" and
// "c:\\SKILL.md".
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillPaths,
    testing::Values(PathCase{std::nullopt, "fallback", std::nullopt},
                    PathCase{"/skills/demo", "demo", "/skills/demo/SKILL.md"},
                    PathCase{"/skills/demo/", "demo", "/skills/demo/SKILL.md"},
                    PathCase{"/skills/demo/.", "demo", "/skills/demo/./SKILL.md"},
                    PathCase{"/", "fallback", "/SKILL.md"},
                    PathCase{"/skills/..", "fallback", "/skills/../SKILL.md"},
                    PathCase{".", "fallback", "./SKILL.md"},
                    PathCase{"", "fallback", "SKILL.md"},
                    PathCase{"rel/dir", "dir", "rel/dir/SKILL.md"},
                    PathCase{"rel/dir/", "dir", "rel/dir/SKILL.md"},
                    PathCase{"/skills/\xFF", "fallback", "/skills/\xFF/SKILL.md"},
                    PathCase{"C:\\skills\\demo", "demo", "C:\\skills\\demo\\SKILL.md"},
                    PathCase{"C:/skills/demo", "demo", "C:/skills/demo\\SKILL.md"},
                    PathCase{"\\\\server\\share\\x\\", "x", "\\\\server\\share\\x\\SKILL.md"},
                    PathCase{"c:", "fallback", "c:\\SKILL.md"}));

}  // namespace
}  // namespace mivora::skill
