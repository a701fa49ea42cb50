/*
 * Checks skill_source_line and skill_detail_lines, which turn a skill::Skill into a one-line
 * source summary and the labelled detail lines. Builders compose each Skill in steps: base, then
 * repository or dependency, then installed, with_package or without_repository_data. The cases
 * show the order the summary is chosen in: first a provider · owner/repository pair parsed from
 * the URL, then package coordinates, then a plain Repository or local fallback.
 */
#include "cli/presentation.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mivora::cli {
namespace {

using skill::Skill;
using Lines = std::vector<std::string>;

struct PresentationCase {
    std::string label;
    Skill skill;
    std::string source_line;
    Lines detail_lines;
};

// Lets gtest name a failing case by its label instead of dumping the whole struct.
void PrintTo(const PresentationCase& c, std::ostream* out) { *out << c.label; }

// Every case starts from the same name and description, so the first two detail lines never
// change.
Skill base(std::string source) {
    Skill skill;
    skill.name = "review";
    skill.description = "Reviews code";
    skill.source = std::move(source);
    return skill;
}

Skill repository(RepositoryProvider provider, std::string url) {
    Skill skill = base("repository");
    skill.repository_provider = provider;
    skill.repository_url = std::move(url);
    // The commit is forty 'c' characters, the same as kCommit, so every repository case expects a
    // Repository Commit line.
    skill.repository_commit_sha = std::string(40, 'c');
    return skill;
}

Skill installed(Skill skill, std::string path) {
    skill.path = std::move(path);
    // Installed cases set both a path and the mivora-source metadata entry. Their details read
    // Installed: true and add a Skill Path line.
    skill.metadata["mivora-source"] = skill.source;
    return skill;
}

// The ecosystem chooses the wording and the version separator: python gives Python dependency ·
// acme-tools==1.2.0, none gives Dependency dependency, and node (via with_package) joins name and
// version with @.
Skill dependency(std::optional<std::string> ecosystem) {
    Skill skill = base("dependency");
    skill.package_name = "acme-tools";
    skill.package_version = "1.2.0";
    skill.package_ecosystem = std::move(ecosystem);
    return skill;
}

// Drops only the URL. The provider and commit stay, which the provider_without_url case relies on.
Skill without_repository_data(Skill skill) {
    skill.repository_url.reset();
    return skill;
}

Skill with_package(Skill skill) {
    skill.package_name = "acme-tools";
    skill.package_version = "2.0";
    skill.package_ecosystem = "node";
    return skill;
}

// Spells the commit that repository() sets, for building the expected lines.
const std::string kCommit(40, 'c');

class SkillPresentation : public testing::TestWithParam<PresentationCase> {};

TEST_P(SkillPresentation, SourceLineAndDetails) {
    const auto& c = GetParam();
    EXPECT_EQ(skill_source_line(c.skill), c.source_line);
    // Detail lines keep a fixed order: name, description, repository or source, installed flag,
    // then skill path, package, URL and commit when each is present. The third line reads
    // Repository: <summary> when the URL yields a pair. It reads Repository: <provider id> when a
    // URL is set but cannot be parsed, and Source: ... when there is no URL.
    EXPECT_EQ(skill_detail_lines(c.skill), c.detail_lines);
}

// Each instance is named by its label, so a failure points straight at the case.
INSTANTIATE_TEST_SUITE_P(
    Presentation, SkillPresentation,
    testing::Values(
        PresentationCase{
            "github_installed",
            installed(repository(RepositoryProvider::GitHub,
                                 "https://github.com/acme/skills/tree/main/tools/review"),
                      "/p/.agents/skills/review"),
            "GitHub · acme/skills",
            {"Name: review", "Description: Reviews code", "Repository: GitHub · acme/skills",
             "Installed: true", "Skill Path: /p/.agents/skills/review",
             "Repository Url: https://github.com/acme/skills/tree/main/tools/review",
             "Repository Commit: " + kCommit}},
        PresentationCase{
            "bitbucket_cloud",
            repository(RepositoryProvider::BitbucketCloud,
                       "https://bitbucket.org/team/repo/src/main/review"),
            "Bitbucket · team/repo",
            {"Name: review", "Description: Reviews code", "Repository: Bitbucket · team/repo",
             "Installed: false", "Repository Url: https://bitbucket.org/team/repo/src/main/review",
             "Repository Commit: " + kCommit}},
        PresentationCase{
            "data_center_below_context_path",
            repository(RepositoryProvider::BitbucketDataCenter,
                       "https://git.example.com/bitbucket/projects/TOOLS/repos/skills/browse/"
                       "review?at=main"),
            "git.example.com/bitbucket · TOOLS/skills",
            {"Name: review", "Description: Reviews code",
             "Repository: git.example.com/bitbucket · TOOLS/skills", "Installed: false",
             "Repository Url: https://git.example.com/bitbucket/projects/TOOLS/repos/skills/"
             "browse/review?at=main",
             "Repository Commit: " + kCommit}},
        PresentationCase{
            "data_center_over_http_with_port",
            repository(RepositoryProvider::BitbucketDataCenter,
                       "http://10.0.0.5:7990/projects/TOOLS/repos/skills"),
            "10.0.0.5:7990 · TOOLS/skills",
            {"Name: review", "Description: Reviews code",
             "Repository: 10.0.0.5:7990 · TOOLS/skills", "Installed: false",
             "Repository Url: http://10.0.0.5:7990/projects/TOOLS/repos/skills",
             "Repository Commit: " + kCommit}},
        PresentationCase{
            "python_dependency_without_repository_data",
            installed(dependency("python"), "/p/.agents/skills/review"),
            "Python dependency · acme-tools==1.2.0",
            {"Name: review", "Description: Reviews code", "Source: dependency", "Installed: true",
             "Skill Path: /p/.agents/skills/review", "Package: acme-tools==1.2.0"}},
        PresentationCase{"dependency_without_ecosystem",
                         dependency(std::nullopt),
                         "Dependency dependency · acme-tools==1.2.0",
                         {"Name: review", "Description: Reviews code", "Source: dependency",
                          "Installed: false", "Package: acme-tools==1.2.0"}},
        PresentationCase{"local_unknown",
                         base("unknown"),
                         "local",
                         {"Name: review", "Description: Reviews code", "Source: unknown",
                          "Installed: false"}},
        PresentationCase{
            "unparsable_pair_falls_back_to_source",
            repository(RepositoryProvider::BitbucketDataCenter,
                       "https://git.example.com/not-a-repository"),
            "Repository",
            {"Name: review", "Description: Reviews code", "Repository: bitbucket-data-center",
             "Installed: false", "Repository Url: https://git.example.com/not-a-repository",
             "Repository Commit: " + kCommit}},
        PresentationCase{
            "unparsable_pair_falls_back_to_package",
            with_package(repository(RepositoryProvider::GitHub,
                                    "https://bitbucket.org/team/repo")),
            "Node dependency · acme-tools@2.0",
            {"Name: review", "Description: Reviews code", "Repository: github",
             "Installed: false", "Package: acme-tools@2.0",
             "Repository Url: https://bitbucket.org/team/repo", "Repository Commit: " + kCommit}},
        PresentationCase{
            "provider_without_url_names_the_provider",
            without_repository_data(repository(RepositoryProvider::BitbucketCloud, "")),
            "Repository",
            {"Name: review", "Description: Reviews code", "Source: bitbucket-cloud",
             "Installed: false", "Repository Commit: " + kCommit}}),
    [](const testing::TestParamInfo<PresentationCase>& info) { return info.param.label; });

}  // namespace
}  // namespace mivora::cli
