/*
 * Checks the pure helpers behind the skill selection and search screens. Each test calls one free
 * function with hand-built values and compares the result, so nothing is drawn. The functions
 * cover how an offered repository skill is classified against installed copies, how a search
 * result names its source, how tab navigation wraps, and when a title names the target directory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tui/repository_actions.hpp"
#include "cli/tui/search_screen.hpp"
#include "cli/tui/selection_screen.hpp"

namespace mivora::tui {
namespace {

constexpr std::string_view kUrl = "https://github.com/acme/skills/tree/main/review";

// Builds a skill that records a GitHub repository origin, so the offer cases differ only in URL
// and commit and matching can be traced to those two fields.
skill::Skill from_repository(std::string name, std::string url, std::string commit) {
    skill::Skill skill;
    skill.name = std::move(name);
    skill.source = skill::kSourceRepository;
    skill.repository_provider = RepositoryProvider::GitHub;
    skill.repository_url = std::move(url);
    skill.repository_commit_sha = std::move(commit);
    return skill;
}

struct StatusCase {
    const char* name;
    std::vector<skill::Skill> installed;
    OfferStatus expected;
};

class OfferStatusTest : public ::testing::TestWithParam<StatusCase> {};

// The offered skill is always at commit c1 of kUrl. A counterpart is expected exactly when the
// status is not installable, so installed and updatable offers carry the copy they matched.
TEST_P(OfferStatusTest, FollowsTheFirstMatchingCopyWithARepositoryUrl) {
    const skill::Skill offered = from_repository("review", std::string(kUrl), "c1");
    const Offer offer = make_offer(offered, GetParam().installed);
    EXPECT_EQ(offer.status, GetParam().expected);
    EXPECT_EQ(offer.counterpart.has_value(), GetParam().expected != OfferStatus::installable);
}

skill::Skill local_copy() {
    skill::Skill copy;
    copy.name = "review";  // same name, but nothing records where it came from
    return copy;
}

// In first_copy_decides the c0 copy precedes the c1 copy, and the result is updatable rather than
// installed, so the first URL match decides and later copies are ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferStatusTest,
    ::testing::Values(
        StatusCase{"nothing_installed", {}, OfferStatus::installable},
        StatusCase{"local_copy_of_the_same_name", {local_copy()}, OfferStatus::installable},
        StatusCase{"same_commit", {from_repository("review", std::string(kUrl), "c1")},
                   OfferStatus::installed},
        StatusCase{"other_commit", {from_repository("review", std::string(kUrl), "c0")},
                   OfferStatus::updatable},
        StatusCase{"first_copy_decides",
                   {from_repository("review", std::string(kUrl), "c0"),
                    from_repository("review", std::string(kUrl), "c1")},
                   OfferStatus::updatable},
        StatusCase{"other_repository",
                   {from_repository("review", "https://github.com/other/skills", "c1")},
                   OfferStatus::installable}),
    [](const auto& info) { return std::string(info.param.name); });

// A github.com URL yields its owner/repository pair, here acme/skills from kUrl. Another host, or
// a string that does not parse as a URL, falls back to the marketplace name with the author.
TEST(SearchScreenTest, SourceLineNamesTheRepositoryOrTheAuthor) {
    marketplace::SkillsMpSkill result;
    result.author = "ann";
    result.github_url = std::string(kUrl);
    EXPECT_EQ(result_source_line(result), "GitHub · acme/skills");
    result.github_url = "https://skills.example.org/acme/review";
    EXPECT_EQ(result_source_line(result), "SkillsMP · ann");
    result.github_url = "not a url";
    EXPECT_EQ(result_source_line(result), "SkillsMP · ann");
}

// Arguments are action, current tab and tab count. From tab 2 of 3, next goes to 0; from 0,
// previous goes to 2; with one tab, next stays at 0; list keeps the tab; exit yields no tab at
// all.
TEST(SelectionScreenTest, TabsWrapBothWaysAndExitEndsTheScreen) {
    EXPECT_EQ(tab_after(AfterAction::next_tab, 2, 3), 0u);
    EXPECT_EQ(tab_after(AfterAction::previous_tab, 0, 3), 2u);
    EXPECT_EQ(tab_after(AfterAction::next_tab, 0, 1), 0u);
    EXPECT_EQ(tab_after(AfterAction::list, 1, 3), 1u);
    EXPECT_EQ(tab_after(AfterAction::exit, 1, 3), std::nullopt);
}

// Only a single choice puts its path into the title; with two choices the title comes back
// unchanged.
TEST(SelectionScreenTest, OneDirectoryIsNamedInTheTitle) {
    std::vector<dirs::DirectoryChoice> choices{{"agents local", ".agents/skills"}};
    EXPECT_EQ(title_with_directory("Select", choices), "Select | Directory: .agents/skills");
    choices.push_back({"claude local", ".claude/skills"});
    EXPECT_EQ(title_with_directory("Select", choices), "Select");
}

}  // namespace
}  // namespace mivora::tui
