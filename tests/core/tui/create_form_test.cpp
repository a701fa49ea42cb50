/*
 * Tests the skill creation form and the multi-line editor behind its fields. Helpers feed raw key
 * bytes through keys_of and move the selection by Tab, so tests use field indices as the form
 * orders them. Unit tests check summaries, wrapping, preview and the values try_create gathers;
 * others run run_create_form on FakeScreen and search what was drawn. A failed create keeps the
 * form open and shows the reason until the next key.
 */
#include "cli/tui/create_form.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_terminal.hpp"

namespace mivora::tui {
namespace {

using namespace testing::keys;
using testing::FakeScreen;
using testing::keys_of;

const std::string kCtrlS = "\x13";
const std::string kF2 = "\x1bOQ";
const std::string kF10 = "\x1b[21~";
const std::string kDelete = "\x1b[3~";
const std::string kLeft = "\x1b[D";

// The first key decoded from a byte sequence.
Key key_of(const std::string& bytes) { return keys_of(bytes).at(0); }

void type(CreateForm& form, const std::vector<std::string>& keys) {
    for (const auto& bytes : keys) {
        for (const Key& key : keys_of(bytes)) form.handle(key);
    }
}

// Presses Tab at most once per field, so a field the form cannot reach fails the assert instead of
// looping forever.
void select(CreateForm& form, std::size_t field) {
    for (std::size_t i = 0; i < CreateForm::kFieldCount && form.selected() != field; ++i) {
        type(form, {kTab});
    }
    ASSERT_EQ(form.selected(), field);
}

TEST(TextEditorTest, EditsByCharacterAcrossLines) {
    // The editor starts with the cursor at the end of the text.
    TextEditor editor("ab\ncé");
    EXPECT_EQ(editor.line(), 1u);
    // "cé" is three bytes but two characters, so the column is 2.
    EXPECT_EQ(editor.column(), 2u);  // characters, not bytes
    editor.left();
    // Left moves before é, so 日 goes between c and é.
    editor.insert(U'日');
    EXPECT_EQ(editor.value(), "ab\nc日é");
    editor.home();
    editor.backspace();  // joins onto the first line, cursor at the join
    EXPECT_EQ(editor.value(), "abc日é");
    EXPECT_EQ(editor.column(), 2u);
    editor.break_line();
    EXPECT_EQ(editor.value(), "ab\nc日é");
    editor.up();
    editor.end();
    editor.erase_forward();  // joins the next line onto this one
    EXPECT_EQ(editor.value(), "abc日é");
    // After the join the cursor sits at column 2 of "abc日é"; two Rights put it before é.
    editor.right();
    editor.right();
    editor.erase_forward();
    EXPECT_EQ(editor.value(), "abc日");
    editor.up();  // nothing on the first line
    EXPECT_EQ(editor.line(), 0u);
}

TEST(CreateFormTest, SummariesOfFields) {
    cli::CreateArgs initial;
    // Summaries fit 24 cells: 30 characters become 23 plus an ellipsis, while 24 fit as they are.
    initial.description = std::string(30, 'd');
    initial.license = std::string(24, 'l');
    initial.metadata = {"owner=team"};
    CreateForm form("/skills", initial);
    EXPECT_EQ(form.summary(0), "<empty>");
    EXPECT_EQ(form.summary(1), std::string(23, 'd') + "…");
    EXPECT_EQ(form.summary(3), std::string(24, 'l'));
    // Multi-line fields are summarised by their line count.
    EXPECT_EQ(form.summary(2), "3 lines");  // the default body
    EXPECT_EQ(form.summary(5), "owner=team");
    // A toggle that is off reads "off".
    EXPECT_EQ(form.summary(7), "off");
}

TEST(CreateFormTest, FieldsWrapBothWays) {
    CreateForm form("/skills", {});
    // Back-Tab from the first field wraps to field 10, the last; Tab from there returns to 0.
    type(form, {kBackTab});
    EXPECT_EQ(form.selected(), 10u);
    type(form, {kTab});
    EXPECT_EQ(form.selected(), 0u);
}

TEST(CreateFormTest, PreviewFollowsTheValues) {
    CreateForm form("/skills", {});
    auto preview = form.preview();
    // Before a name is typed the target shows a placeholder, and the front matter uses sample
    // text.
    EXPECT_EQ(preview[0], "Target: /skills/<name>");
    EXPECT_EQ(preview[1], "Directories: none");
    const std::string joined = [&] {
        std::string all;
        for (const auto& line : preview) all += line + "\n";
        return all;
    }();
    EXPECT_NE(joined.find("name: skill-name"), std::string::npos) << joined;
    EXPECT_NE(joined.find("Skill description."), std::string::npos) << joined;

    // Field 0 is selected at start, so the letters go into the name.
    type(form, {"d", "e", "m", "o"});
    select(form, 9);
    // Fields 7 and 9 are directory toggles; Space and Enter both flip them.
    type(form, {kSpace});
    select(form, 7);
    type(form, {kEnter});
    preview = form.preview();
    EXPECT_EQ(preview[0], "Target: /skills/demo");
    EXPECT_EQ(preview[1], "Directories: scripts/, assets/");

    select(form, 5);
    // Enter starts a new metadata line; the blank line passes, but "bad" has no '=' and makes the
    // preview fail.
    type(form, {"a", "=", "1", kEnter, kEnter, "b", "=", "2", kEnter, "b", "a", "d"});
    preview = form.preview();
    EXPECT_EQ(preview.back(), "Preview unavailable: metadata must use KEY=VALUE: bad");
}

struct CreateCase {
    std::string name;
    cli::CreateArgs initial;
    std::string message;
};

class CreateFormRefusal : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateFormRefusal, KeepsTheFormOpenWithTheMessage) {
    FakeScreen fake(120, 30);
    // Ctrl+S tries to create and is refused, "x" is typed into the selected name field, and Esc
    // cancels.
    fake.send({kCtrlS, "x", kEsc});
    auto outcome = run_create_form(fake.screen, "/nonexistent-skills", GetParam().initial);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_FALSE(*outcome);
    // The message showed after Create and gave way to the help when "x" was typed.
    EXPECT_NE(fake.terminal->written.find(GetParam().message), std::string::npos)
        << GetParam().message;
    // After the typed key the message gives way to the name field's help.
    EXPECT_NE(fake.text().find("Required. 1-64 lowercase"), std::string::npos) << fake.text();
}

cli::CreateArgs named(std::string name, std::string description = "Does things.") {
    cli::CreateArgs args;
    args.name = std::move(name);
    args.description = std::move(description);
    return args;
}

// Each message part is enough to tell the cases apart: the quoted bad name, the 64 and 1024
// limits, or the bad metadata entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFormRefusal,
    ::testing::Values(
        CreateCase{"empty_name", named(""), "\"\""},
        CreateCase{"long_name", named(std::string(65, 'a')), "64"},
        CreateCase{"upper_case", named("Demo"), "\"Demo\""},
        CreateCase{"long_description", named("demo", std::string(1025, 'd')), "1024"},
        CreateCase{"bad_metadata",
                   [] {
                       auto args = named("demo");
                       args.metadata = {"novalue"};
                       return args;
                   }(),
                   "metadata must use KEY=VALUE: novalue"}),
    [](const auto& info) { return info.param.name; });

TEST(CreateFormTest, RefusesAnExistingDirectoryUnlessOverwriting) {
    // The process id keeps the directory apart from other runs on the same machine.
    const auto root = std::filesystem::temp_directory_path() /
                      ("mivora-create-form-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "demo");
    CreateForm form(root.string(), named("demo"));
    // With the skill directory there, try_create returns nothing and leaves a message.
    EXPECT_FALSE(form.try_create());
    EXPECT_EQ(form.message(), "skill directory already exists; enable overwrite to replace it");
    // Field 10 is the overwrite toggle; once on, try_create gives values with overwrite set.
    select(form, 10);
    type(form, {kSpace});
    auto values = form.try_create();
    ASSERT_TRUE(values);
    EXPECT_TRUE(values->overwrite);
    std::filesystem::remove_all(root);
}

TEST(CreateFormTest, CollectsTrimmedValues) {
    cli::CreateArgs initial = named(" demo ", " Does things. ");
    initial.license = "  ";
    initial.allowed_tools = " Read ";
    CreateForm form("/nonexistent-skills", initial);
    select(form, 5);
    // Metadata lines are trimmed, the blank one is skipped, and "a==b" is kept whole.
    type(form, {" ", "k", "=", "v", " ", kEnter, kEnter, "a", "=", "=", "b"});
    auto values = form.try_create();
    ASSERT_TRUE(values) << form.message().value_or("");
    EXPECT_EQ(values->name, "demo");
    EXPECT_EQ(values->description, "Does things.");
    // A license of only spaces becomes no license.
    EXPECT_EQ(values->license, std::nullopt);
    EXPECT_EQ(values->allowed_tools, "Read");
    EXPECT_EQ(values->metadata, (std::vector<std::string>{"k=v", "a==b"}));
    // With no instructions given, the default body is used.
    EXPECT_EQ(values->instructions, "# Instructions\n\nDescribe the procedure this skill should follow.");
}

TEST(CreateFormTest, CancelAndCreateKeys) {
    // "\x18" is Ctrl+X; each cancel key ends the form on its own, as do both create keys below.
    for (const std::string& cancel : {std::string("\x18"), kCtrlC, kF10, kEsc}) {
        CreateForm form("/x", {});
        EXPECT_EQ(form.handle(key_of(cancel)), CreateForm::Outcome::cancel);
    }
    for (const std::string& create : {kCtrlS, kF2}) {
        CreateForm form("/x", {});
        EXPECT_EQ(form.handle(key_of(create)), CreateForm::Outcome::create);
    }
    // Control characters pasted into a field are not text.
    CreateForm form("/x", named("ab"));
    // A control byte and Ctrl+Up reach the form as keys but add nothing to the name.
    type(form, {"\x01", "\x1b[1;5A"});
    EXPECT_EQ(form.summary(0), "ab");
}

TEST(CreateFormTest, DrawsTheWholeLayout) {
    FakeScreen fake(120, 30);
    // Tab moves the selection to the description, so its row carries the marker and the help shows
    // its hint.
    fake.send({kTab, kEsc});
    auto outcome = run_create_form(fake.screen, "/skills", named("demo"));
    ASSERT_TRUE(outcome);
    const std::string text = fake.text();
    for (const char* expected :
         {"Create skill in /skills", "Fields", "Name: demo", "❯ Description: Does things.",
          "Preview", "Target: /skills/demo", "name: demo",
          "^S create | F2 create | ^X cancel | F10 cancel | Tab next field",
          "Required. Describe what the skill does"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

}  // namespace
}  // namespace mivora::tui
