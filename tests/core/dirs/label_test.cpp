/*
 * Table test of directory_label, which turns a skills directory text and the scope of the list it
 * appears in into a display label and a colour. Known agent directories end in .agents, .claude,
 * .codex, .github or .copilot followed by skills. They get "<agent> <scope>" and one colour per
 * agent, wherever the text is rooted. Any other text is white and is labelled with its last path
 * name and the scope in parentheses.
 */
#include "core/dirs/label.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mivora::dirs {
namespace {

struct LabelCase {
    std::string text;
    // The scope is passed in by the caller and is never inferred from a leading "~".
    Scope scope;
    std::string label;
    Colour colour;
};

// No name generator is given, so gtest numbers the cases; the failure output streams c.text to
// identify the row.
class DirectoryLabelTable : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DirectoryLabelTable, LabelsAndColours) {
    const LabelCase& c = GetParam();
    const DirectoryLabel label = directory_label(c.text, c.scope);
    EXPECT_EQ(label.label, c.label) << c.text;
    EXPECT_EQ(label.colour, c.colour) << c.text;
}

// A trailing "/" or "." is skipped when finding the last name ("a/b/." gives "b"). A final ".."
// leaves no name, so "a/.." and ".." fall back to the whole text, as do "/", "." and the empty
// text. The empty text therefore gives " (local)". Both .github and .copilot map to copilot
// whatever the scope.
INSTANTIATE_TEST_SUITE_P(
    Texts, DirectoryLabelTable,
    ::testing::Values(
        LabelCase{".agents/skills", Scope::local, "agents local", Colour::green},
        LabelCase{"~/.agents/skills", Scope::global, "agents global", Colour::green},
        LabelCase{".claude/skills", Scope::local, "claude local", Colour::yellow},
        LabelCase{"~/.claude/skills", Scope::global, "claude global", Colour::yellow},
        LabelCase{".codex/skills", Scope::local, "codex local", Colour::cyan},
        LabelCase{"~/.codex/skills", Scope::global, "codex global", Colour::cyan},
        LabelCase{".github/skills", Scope::local, "copilot local", Colour::blue},
        LabelCase{"~/.copilot/skills", Scope::global, "copilot global", Colour::blue},
        LabelCase{"/opt/.github/skills", Scope::global, "copilot global", Colour::blue},
        // The scope is the list's, not the text's.
        LabelCase{"~/.claude/skills", Scope::local, "claude local", Colour::yellow},
        LabelCase{"tools/skill-dir", Scope::local, "skill-dir (local)", Colour::white},
        LabelCase{"~/work/my-skills", Scope::local, "my-skills (local)", Colour::white},
        LabelCase{"/srv/shared/", Scope::global, "shared (global)", Colour::white},
        LabelCase{"a/b/.", Scope::local, "b (local)", Colour::white},
        LabelCase{"a/../b", Scope::local, "b (local)", Colour::white},
        LabelCase{"~", Scope::global, "~ (global)", Colour::white},
        // No last name: the whole text stands in for it.
        LabelCase{"/", Scope::global, "/ (global)", Colour::white},
        LabelCase{"..", Scope::local, ".. (local)", Colour::white},
        LabelCase{"a/..", Scope::local, "a/.. (local)", Colour::white},
        LabelCase{".", Scope::local, ". (local)", Colour::white},
        LabelCase{"", Scope::local, " (local)", Colour::white}));

}  // namespace
}  // namespace mivora::dirs
