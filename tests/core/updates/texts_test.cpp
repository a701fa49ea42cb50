/*
 * Checks the text helpers for update checks: the progress line with its spinner and final summary,
 * the one-line descriptions of available and applied updates, and the status lines shown for a
 * skill, including how control characters in error messages are blanked.
 */
#include "core/updates/texts.hpp"

#include <gtest/gtest.h>

namespace mivora::updates {
namespace {

skill::Skill with_commit(std::optional<std::string> commit, std::string path = "/d/lint") {
    skill::Skill skill;
    skill.name = "lint";
    skill.path = std::move(path);
    skill.source = "repository";
    skill.repository_commit_sha = std::move(commit);
    return skill;
}

// A dependency skill named docs but installed in docs-dir. Applied-update text uses the directory
// name, not the skill name.
skill::Skill with_version(std::optional<std::string> package, std::optional<std::string> version) {
    skill::Skill skill;
    skill.name = "docs";
    skill.path = "/d/docs-dir";
    skill.source = "dependency";
    skill.package_name = std::move(package);
    skill.package_version = std::move(version);
    return skill;
}

TEST(UpdateTexts, ProgressLine) {
    struct Case {
        UpdateSummary summary;
        std::size_t frame;
        std::optional<std::string> message;
        std::optional<std::string> expected;
    };
    // Summary fields read as finished, total, updates available and checks failed. While finished
    // is below total, the message is ignored and the frame picks the spinner glyph. Once complete,
    // a message replaces the summary and words go singular at one. An empty summary with no
    // message gives nullopt.
    const Case cases[] = {
        {{0, 3, 0, 0}, 0, std::nullopt, "⠋ Checking for updates... 0/3"},
        {{2, 3, 1, 0}, 7, "ignored while running", "⠧ Checking for updates... 2/3"},
        {{2, 3, 1, 0}, 9, std::nullopt, "⠙ Checking for updates... 2/3"},
        {{3, 3, 1, 2}, 0, std::nullopt, "Update check complete: 1 update available, 2 checks failed"},
        {{4, 4, 0, 1}, 0, std::nullopt, "Update check complete: 0 updates available, 1 check failed"},
        {{4, 4, 2, 0}, 0, std::nullopt, "Update check complete: 2 updates available, 0 checks failed"},
        {{4, 4, 2, 0}, 0, "Updated lint", "Updated lint"},
        {{0, 0, 0, 0}, 0, "No skills", "No skills"},
        {{0, 0, 0, 0}, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(update_progress_text(c.summary, c.frame, c.message), c.expected)
            << c.summary.finished << "/" << c.summary.total;
    }
}

TEST(UpdateTexts, AvailableAndAppliedUpdates) {
    // Commit SHAs are cut to seven characters. Version text takes the package name from the
    // available skill, so an installed package old with an absent new package name reads unknown.
    EXPECT_EQ(describe_available_update(with_commit("0123456789abc"), with_commit("fedcba987")),
              "0123456 -> fedcba9");
    EXPECT_EQ(describe_available_update(with_commit(std::nullopt), with_commit("abc")),
              "unknown -> abc");
    EXPECT_EQ(describe_available_update(with_version("pkg", "1.0"), with_version("pkg", "1.1")),
              "pkg 1.0 -> 1.1");
    EXPECT_EQ(describe_available_update(with_version("old", std::nullopt),
                                        with_version(std::nullopt, std::nullopt)),
              "unknown unknown -> unknown");

    // Any source other than dependency, even unknown, is described by commit; dependency is
    // described by version.
    EXPECT_EQ(describe_applied_update("repository", with_commit("fedcba9876")),
              "Updated lint to commit fedcba9");
    EXPECT_EQ(describe_applied_update("unknown", with_commit(std::nullopt)),
              "Updated lint to commit unknown");
    EXPECT_EQ(describe_applied_update("dependency", with_version("pkg", "2.0")),
              "Updated docs-dir to 2.0");
    EXPECT_EQ(describe_applied_update("dependency", with_version("pkg", std::nullopt)),
              "Updated docs-dir to unknown");
}

TEST(UpdateTexts, StatusLines) {
    skill::Skill installed = with_commit("aaaaaaa111");
    using Lines = std::vector<std::string>;
    EXPECT_EQ(update_status_lines(installed, std::nullopt), Lines{});
    EXPECT_EQ(update_status_lines(installed, Checking{}), Lines{"Update Status: checking"});
    EXPECT_EQ(update_status_lines(installed, UpToDate{}), Lines{"Update Status: latest"});
    EXPECT_EQ(update_status_lines(installed, Updatable{with_commit("bbbbbbb222")}),
              (Lines{"Update Status: updatable", "Available Update: aaaaaaa -> bbbbbbb"}));
    // C0, DEL and C1 controls become blanks; other characters stay.
    EXPECT_EQ(update_status_lines(installed, CheckFailed{"bad\r\n\x1b[2Jx\x7f\xc2\x9b\xc2\xa0ÿ"}),
              (Lines{"Update Status: check failed", "Update Check Error: bad   [2Jx  \xc2\xa0ÿ"}));
}

}  // namespace
}  // namespace mivora::updates
