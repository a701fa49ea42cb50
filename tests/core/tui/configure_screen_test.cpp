/*
 * Tests the configure screen through its key handling and its painted frames. Harness builds the
 * screen with HOME set and a writer callback that records each configuration written or fails with
 * a set message, so a test can see exactly when and what is saved. Keys go through keys_of, the
 * same decoding the live screen uses, and state is read back through rows, preview, status, mode
 * and the selection. The last test runs the screen on FakeScreen end to end and checks the saved
 * file and its permissions.
 */
#include "cli/tui/configure_screen.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "fake_terminal.hpp"
#include "support/temp_dir.hpp"

namespace mivora::tui {
namespace {

using namespace testing::keys;
using testing::FakeScreen;
using testing::keys_of;
using Outcome = ConfigureScreen::Outcome;

const std::string kCtrlS = "\x13";
const std::string kCtrlD = "\x04";
const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const std::string kToken = "s3cr3t-T0ken";

// A configure screen whose writes are recorded (or refused with `refusal`).
struct Harness {
    // Every configuration the screen passed to the writer, in call order; empty means nothing was
    // saved.
    std::vector<cli::Config> written;
    // When set, each write fails with this message and nothing is recorded.
    std::optional<std::string> refusal;
    ConfigureScreen screen;

    // The callback captures this, so a Harness must stay where it was built while the screen runs.
    explicit Harness(cli::Config config = {})
        : screen(std::move(config), home_environment(), [this](const cli::Config& c) -> Status {
              if (refusal) return fail(*refusal);
              written.push_back(c);
              return {};
          }) {}

    // A fixed HOME makes "~" paths resolve to a known place in the preview.
    static Environment home_environment() {
        Environment environment;
        environment.set("HOME", "/home/tester");
        return environment;
    }

    // Every key of every chunk; the outcome of the last one.
    Outcome type(const std::vector<std::string>& chunks) {
        // Stays running when no chunk yields a key.
        Outcome outcome = Outcome::running;
        for (const auto& bytes : chunks) {
            for (const Key& key : keys_of(bytes)) outcome = screen.handle(key);
        }
        return outcome;
    }

    // One chunk per byte, so only ASCII text may be typed this way.
    void text(std::string_view typed) {
        for (char c : typed) type({std::string(1, c)});
    }

    // Paints a fresh canvas each call and joins its rows with newlines, so a test can search the
    // whole frame for a string.
    std::string frame(int width = 140, int height = 30) const {
        Canvas canvas(width, height);
        screen.paint(canvas);
        std::string out;
        for (int y = 0; y < height; ++y) out += canvas.row_text(y) + "\n";
        return out;
    }
};

// One stored provider with the test token, for tests that start with a credential.
cli::Config with_credential() {
    cli::Config config;
    config.repositories.providers.push_back(
        {RepositoryProvider::GitHub, "https://gh.example", kToken});
    return config;
}

TEST(ConfigureScreenTest, OpensWithPresetsAndCustomDirectories) {
    cli::Config config;
    config.global.directories = {"~/.claude/skills", "/opt/skills"};
    config.default_directory = "~/.claude/skills";
    Harness h(config);
    // The four presets come first, each shown by whether it is enabled and which is default, then
    // a separator, then the config's other directories, then the add row.
    EXPECT_EQ(h.screen.rows(),
              (std::vector<std::string>{"[ ] agents (~/.agents/skills)",
                                        "[✓] [★] claude (~/.claude/skills)",
                                        "[ ] codex (~/.codex/skills)",
                                        "[ ] copilot (~/.copilot/skills)", "─────────",
                                        "[✓] /opt/skills", "Add custom..."}));
    EXPECT_EQ(h.screen.list_title(), "Directories  (default: claude (~/.claude/skills))");
    // The preview follows the selected row, here the first preset, with "~" resolved against the
    // test HOME.
    EXPECT_EQ(h.screen.preview(),
              (std::vector<std::string>{"Path (relative to cwd): ~/.agents/skills",
                                        "Resolves to: /home/tester/.agents/skills"}));
    const std::string frame = h.frame();
    for (const char* expected :
         {"Configure — mivora", "Global Directories", "Local Directories",
          "Provider Credentials", "Preview",
          "↑↓ select | Tab switch tab | Space toggle/add | Enter set default | ^S save | Esc "
          "cancel"}) {
        EXPECT_NE(frame.find(expected), std::string::npos) << expected << "\n" << frame;
    }
    // On the local tab the presets show relative paths, and one preset uses a different directory
    // than on the global tab.
    h.type({kTab});
    EXPECT_EQ(h.screen.rows().at(3), "[ ] copilot (.github/skills)");
    EXPECT_EQ(h.screen.rows().at(0), "[✓] agents (.agents/skills)");
}

TEST(ConfigureScreenTest, SelectionSkipsTheSeparatorAndStopsAtTheEnds) {
    Harness h;
    // Up on the first row stays put instead of wrapping.
    h.type({kUp});
    EXPECT_EQ(h.screen.selected(), 0u);
    // Rows 0 to 3 are presets and row 4 is the separator, so the fourth Down jumps from 3 to 5.
    h.type({kDown, kDown, kDown, kDown});
    EXPECT_EQ(h.screen.selected(), 5u);  // "Add custom...", past the separator
    h.type({kDown});
    EXPECT_EQ(h.screen.selected(), 5u);
    // Moving up also steps over the separator, from 5 to 3.
    h.type({kUp});
    EXPECT_EQ(h.screen.selected(), 3u);
    // Tabs cycle global, local, providers and wrap both ways; switching tab resets the selection
    // to 0.
    h.type({kBackTab});
    EXPECT_EQ(h.screen.tab(), ConfigureScreen::Tab::providers);
    EXPECT_EQ(h.screen.selected(), 0u);
    h.type({kTab});
    EXPECT_EQ(h.screen.tab(), ConfigureScreen::Tab::global);
}

TEST(ConfigureScreenTest, LongListsScrollToTheSelection) {
    cli::Config config;
    for (int i = 0; i < 40; ++i) config.global.directories.push_back(fmt::format("/d/{}", i));
    Harness h(config);
    // Fifty Downs pass the last row and stop on it, the add row after 40 custom directories.
    for (int i = 0; i < 50; ++i) h.type({kDown});
    const std::string frame = h.frame(100, 16);
    // The 16-row frame must scroll so the selected add row and the last custom row show, which
    // pushes the first preset off screen.
    EXPECT_NE(frame.find("❯ Add custom..."), std::string::npos) << frame;
    EXPECT_NE(frame.find("/d/39"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("agents (~/.agents/skills)"), std::string::npos) << frame;
    EXPECT_NE(h.frame(100, 4).find("Global Directories"), std::string::npos);  // title gives way
}

TEST(ConfigureScreenTest, TogglesAndDefaultsFollowTheRules) {
    cli::Config config;
    config.global.directories = {"~/.agents/skills", "~/.claude/skills", "/opt/skills"};
    config.default_directory = "~/.agents/skills";
    Harness h(config);
    // Space on the default directory is refused, and the row keeps both marks.
    h.type({kSpace});
    EXPECT_EQ(h.screen.status(),
              "Cannot disable the default directory. Set a different default first.");
    EXPECT_EQ(h.screen.rows()[0], "[✓] [★] agents (~/.agents/skills)");
    // A preset that is not the default toggles off.
    h.type({kDown, kSpace});
    EXPECT_EQ(h.screen.rows()[1], "[ ] claude (~/.claude/skills)");
    // Enter on a disabled row refuses to make it the default.
    h.type({kEnter});
    EXPECT_EQ(h.screen.status(), "Enable this directory first before setting it as default.");
    // From row 1, three Downs land on 2, 3 and then 5, past the separator.
    h.type({kDown, kDown, kDown, kEnter});  // the custom item
    EXPECT_EQ(h.screen.status(), "Default directory set to: /opt/skills");
    EXPECT_EQ(h.screen.default_directory(), "/opt/skills");
    // Space on a custom row removes it rather than toggling, so the default row is refused.
    h.type({kSpace});
    EXPECT_EQ(h.screen.status(),
              "Cannot remove the default directory. Set a different default first.");
    // Four Ups return to row 0 to move the default back to the first preset; four Downs reach the
    // custom row again, which can now go.
    h.type({kUp, kUp, kUp, kUp, kEnter, kDown, kDown, kDown, kDown, kSpace});
    EXPECT_EQ(h.screen.status(), "Directory removed: /opt/skills");
    EXPECT_EQ(h.screen.default_directory(), "~/.agents/skills");
    EXPECT_EQ(h.screen.rows().back(), "Add custom...");
    // Four presets, the separator and the add row are left.
    EXPECT_EQ(h.screen.rows().size(), 6u);
}

struct PathCase {
    std::string name;
    bool local;
    std::string typed;
    std::string status;
    // Every row between the separator and the add row.
    std::vector<std::string> custom;  // the tab's custom rows afterwards
    bool still_open;
};

// Each case types one path into the add row's input on one tab and presses Enter.
class ConfigurePathInput : public ::testing::TestWithParam<PathCase> {};

TEST_P(ConfigurePathInput, ValidatesWhatWasTyped) {
    const PathCase& c = GetParam();
    cli::Config config;
    config.local.directories = {".agents/skills", "tools/skills"};
    config.global.directories = {"~/.agents/skills", "/opt/skills"};
    Harness h(config);
    if (c.local) h.type({kTab});
    // Both tabs hold four presets, the separator and one custom row, so five Downs from the top
    // land on the add row at index 6.
    h.type({kUp, kDown, kDown, kDown, kDown, kDown, kEnter});  // "Add custom..."
    ASSERT_EQ(h.screen.mode(), ConfigureScreen::Mode::path_input);
    h.text(c.typed);
    // The input shows the typed text after "> " with "_" as the cursor.
    EXPECT_NE(h.frame().find("> " + c.typed + "_"), std::string::npos) << h.frame();
    h.type({kEnter});
    EXPECT_EQ(h.screen.status(), c.status);
    EXPECT_EQ(h.screen.mode() == ConfigureScreen::Mode::path_input, c.still_open);
    auto rows = h.screen.rows();
    // Rows 0 to 4 are presets and separator, and the last row is the add row; what is between is
    // the tab's custom rows.
    std::vector<std::string> custom(rows.begin() + 5, rows.end() - 1);
    EXPECT_EQ(custom, c.custom);
}

// Rejected paths keep the input open and change no rows. Accepted paths are trimmed; a path
// already listed, custom or preset, reports success without adding a duplicate row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigurePathInput,
    ::testing::Values(
        PathCase{"blank", false, "  ", "path must not be empty", {"[✓] /opt/skills"}, true},
        PathCase{"global_relative", false, "skills",
                 "global directories must be absolute (start with / or ~)",
                 {"[✓] /opt/skills"}, true},
        PathCase{"global_added", false, " ~/extra ", "Global directory added",
                 {"[✓] /opt/skills", "[✓] ~/extra"}, false},
        PathCase{"global_known", false, "/opt/skills", "Global directory added",
                 {"[✓] /opt/skills"}, false},
        PathCase{"local_rooted", true, "~/extra",
                 "local directories must be relative (no leading / or ~)",
                 {"[✓] tools/skills"}, true},
        PathCase{"local_preset", true, ".agents/skills", "Local directory added",
                 {"[✓] tools/skills"}, false},
        PathCase{"local_added", true, "more/skills", "Local directory added",
                 {"[✓] tools/skills", "[✓] more/skills"}, false}),
    [](const auto& info) { return info.param.name; });

// Space on the add row opens the input as Enter does.
TEST(ConfigureScreenTest, PathInputTakesNoControlCharactersAndEscCloses) {
    Harness h;
    h.type({kTab, kDown, kDown, kDown, kDown, kSpace});
    // The two non-printing inputs are dropped, and Backspace removes the "b", leaving "ac".
    h.type({"a", "\x01", "\xc2\x85", "b", kBackspace, "c"});
    EXPECT_NE(h.frame().find("> ac_"), std::string::npos) << h.frame();
    // Esc leaves the input and adds nothing, so the tab keeps its six rows.
    h.type({kEsc});
    EXPECT_EQ(h.screen.mode(), ConfigureScreen::Mode::list);
    EXPECT_EQ(h.screen.rows().size(), 6u);
}

TEST(ConfigureScreenTest, ProviderFormFieldsAndProviders) {
    Harness h;
    h.type({kTab, kTab});
    // With no credentials the provider tab holds only the add row.
    EXPECT_EQ(h.screen.rows(), std::vector<std::string>{"(Add provider)"});
    // Enter on the add row opens a form with five fields: provider, URL, token, save and cancel.
    h.type({kEnter});
    ASSERT_EQ(h.screen.mode(), ConfigureScreen::Mode::provider_form);
    EXPECT_EQ(h.screen.status(), "Configure the provider, URL, and token; Enter or Ctrl+S saves.");
    EXPECT_EQ(h.screen.rows(),
              (std::vector<std::string>{"Provider   │ GitHub", "Base URL   │ https://github.com",
                                        "Token      │ <required>", "Save provider", "Cancel"}));
    // The preview's second line shows the provider choices that Left and Right cycle through.
    EXPECT_EQ(h.screen.preview().at(1), "←  GitHub   Bitbucket Cloud   Bitbucket Data Center  →");
    // Left on the first provider wraps to the last.
    h.type({kLeft});
    EXPECT_EQ(h.screen.rows()[0], "Provider   │ Bitbucket Data Center");
    h.type({kRight, kRight});
    EXPECT_EQ(h.screen.rows()[0], "Provider   │ Bitbucket Cloud");
    EXPECT_EQ(h.screen.rows()[1], "Base URL   │ https://github.com");  // not refilled
    // Up from the first field wraps to the cancel row.
    h.type({kUp});
    EXPECT_EQ(h.screen.form_field(), ConfigureScreen::kCancel);
    // Down from cancel wraps to the provider field, then moves to the URL and then the token.
    h.type({kDown, kDown, kDown});
    EXPECT_EQ(h.screen.form_field(), ConfigureScreen::kToken);
    h.text("ab");
    // The control byte is dropped and the accented letter is kept, so the token holds three
    // characters.
    h.type({"\x01", "é"});
    // The token shows one bullet per character, never its text.
    EXPECT_EQ(h.screen.rows()[2], "Token      │ •••");
    h.type({kEsc});
    EXPECT_EQ(h.screen.mode(), ConfigureScreen::Mode::list);
    EXPECT_EQ(h.screen.status(), "Provider creation cancelled");
    EXPECT_TRUE(h.written.empty());
}

TEST(ConfigureScreenTest, SavingACredentialWritesOnlyTheCredentials) {
    cli::Config config;
    config.local.directories = {".agents/skills", "keep/this"};
    Harness h(config);
    // Rows 0 to 3 are presets, row 4 the separator, so row 5 is the custom "keep/this".
    h.type({kTab, kDown, kDown, kDown, kDown, kSpace});  // drop "keep/this"
    h.type({kTab, kEnter, kDown});
    // Eighteen Backspaces clear the default URL, which is 18 characters long.
    for (int i = 0; i < 18; ++i) h.type({kBackspace});
    h.text("bitbucket.example/bb");  // no scheme
    // Right here leaves the provider unchanged; Down moves to the token.
    h.type({kRight, kDown});
    h.text(kToken);
    h.type({kDown, kEnter});
    // A failed check keeps the form open with the typed values and writes nothing.
    EXPECT_EQ(h.screen.status(), "provider URL must be an absolute HTTP(S) URL");
    EXPECT_EQ(h.screen.mode(), ConfigureScreen::Mode::provider_form);
    EXPECT_EQ(h.screen.rows()[1], "Base URL   │ bitbucket.example/bb");  // kept
    EXPECT_TRUE(h.written.empty());

    // Two Ups move from the save row back to the URL field.
    h.type({kUp, kUp});
    // Twenty Backspaces clear the 20-character URL typed before.
    for (int i = 0; i < 20; ++i) h.type({kBackspace});
    h.text("https://Bitbucket.example/bb/");
    // Left on the provider field wraps from the first provider to the last; three Downs then reach
    // the save row.
    h.type({kUp, kLeft, kDown, kDown, kDown, kEnter});
    EXPECT_EQ(h.screen.status(), "Provider credential saved.");
    ASSERT_EQ(h.written.size(), 1u);
    cli::Config expected = config;
    expected.repositories.providers = {
        {RepositoryProvider::BitbucketDataCenter, "https://bitbucket.example/bb", kToken}};
    // Saving a credential writes the configuration the screen was opened with plus the new
    // credential, so the removed local directory is still in the file. The URL is stored with a
    // lower-case host and no trailing slash.
    EXPECT_EQ(h.written[0], expected);
    EXPECT_EQ(h.screen.rows()[0], "Bitbucket Data Center — https://bitbucket.example/bb");
    EXPECT_EQ(h.screen.preview(),
              (std::vector<std::string>{"Provider: Bitbucket Data Center",
                                        "Base URL: https://bitbucket.example/bb",
                                        "Token: stored (hidden)",
                                        "Press Ctrl+D to remove this credential."}));
    // The token never reaches the painted frame.
    EXPECT_EQ(h.frame().find(kToken), std::string::npos);
}

TEST(ConfigureScreenTest, ACredentialThatCannotBeWrittenIsNotKept) {
    Harness h;
    h.refusal = "failed to write configuration to /x";
    h.type({kTab, kTab, kEnter, kDown, kDown});
    h.text("tok");
    // The writer fails, so the form stays open and the credential is not added to the list.
    h.type({kEnter});  // Enter on a field saves too, as the status says
    EXPECT_EQ(h.screen.status(), "failed to write configuration to /x");
    EXPECT_EQ(h.screen.mode(), ConfigureScreen::Mode::provider_form);
    EXPECT_TRUE(h.screen.credentials().empty());
}

TEST(ConfigureScreenTest, RemovingACredentialWaitsForCtrlS) {
    Harness h(with_credential());
    h.type({kTab, kTab, kEnter});
    // Enter on a stored credential only shows a hint; it does not open the form.
    EXPECT_EQ(h.screen.status(), "Press Ctrl+D to remove the selected provider credential.");
    EXPECT_EQ(h.screen.rows()[0], "GitHub — https://gh.example");
    const std::string frame = h.frame();
    EXPECT_NE(frame.find("Token: stored (hidden)"), std::string::npos) << frame;
    EXPECT_EQ(frame.find(kToken), std::string::npos);
    // Ctrl+D drops the credential from the list but writes nothing until Ctrl+S.
    h.type({kCtrlD});
    EXPECT_EQ(h.screen.status(), "Removed GitHub credential for https://gh.example");
    EXPECT_TRUE(h.written.empty());
    // Ctrl+S writes the whole configuration once, now without providers.
    EXPECT_EQ(h.type({kCtrlS}), Outcome::saved);
    ASSERT_EQ(h.written.size(), 1u);
    EXPECT_TRUE(h.written[0].repositories.providers.empty());
}

TEST(ConfigureScreenTest, CtrlSChecksTheDefaultThenWritesEverything) {
    cli::Config config;
    config.global.directories = {"/opt/skills", "~/.codex/skills"};
    config.local.directories = {".claude/skills"};
    config.default_directory = "~/.claude/skills";  // a disabled preset
    Harness h(config);
    // Saving checks the default first; a default that is not enabled stops the save and writes
    // nothing.
    EXPECT_EQ(h.type({kCtrlS}), Outcome::running);
    EXPECT_EQ(h.screen.status(),
              "Default directory '~/.claude/skills' is not enabled. Enable it or pick a "
              "different default.");
    EXPECT_TRUE(h.written.empty());
    // Row 1 and row 3 presets are enabled on the global tab; on the local tab Enter on row 0 is
    // refused, since that preset is off there.
    h.type({kDown, kSpace, kDown, kDown, kSpace, kTab, kEnter});  // claude and copilot on
    EXPECT_EQ(h.screen.default_directory(), "~/.claude/skills");
    EXPECT_EQ(h.screen.status(), "Enable this directory first before setting it as default.");
    // Row 1 on the local tab is enabled, so it becomes the default and Ctrl+S can save.
    h.type({kDown, kEnter});
    EXPECT_EQ(h.type({kCtrlS}), Outcome::saved);
    ASSERT_EQ(h.written.size(), 1u);
    cli::Config expected = config;
    expected.default_directory = ".claude/skills";
    // Global directories are written as the enabled presets in list order, then the custom ones.
    expected.global.directories = {"~/.claude/skills", "~/.codex/skills", "~/.copilot/skills",
                                   "/opt/skills"};
    EXPECT_EQ(h.written[0], expected);
}

TEST(ConfigureScreenTest, NoDefaultIsWarnedAndRefused) {
    cli::Config config;
    config.default_directory = "";
    Harness h(config);
    // With no default, the help line carries a warning.
    EXPECT_NE(h.screen.help().find(
                  " | ⚠ No default directory set — select one with Enter before saving"),
              std::string::npos);
    EXPECT_EQ(h.type({kCtrlS}), Outcome::running);
    EXPECT_EQ(h.screen.status(), "Set a default directory (Enter on an item) before saving.");
    EXPECT_EQ(h.screen.list_title(), "Directories  (default: )");
}

TEST(ConfigureScreenTest, CtrlSInTheFormSavesTheCredentialFirst) {
    Harness h;
    h.type({kTab, kTab, kEnter, kDown, kDown});
    // Ctrl+S in the form saves the credential first, so an empty token stops everything.
    EXPECT_EQ(h.type({kCtrlS}), Outcome::running);
    EXPECT_EQ(h.screen.status(), "repository token must not be empty");
    h.text("tok");
    EXPECT_EQ(h.type({kCtrlS}), Outcome::saved);
    // Two writes: first the credential, then the whole configuration.
    ASSERT_EQ(h.written.size(), 2u);  // the credential, then the whole configuration
    EXPECT_EQ(h.written[1].repositories.providers.size(), 1u);
}

TEST(ConfigureScreenTest, WaysOut) {
    // Esc and Ctrl+C from the list both cancel without saving.
    for (const std::string& key : {kEsc, kCtrlC}) {
        Harness h;
        EXPECT_EQ(h.type({key}), Outcome::cancelled);
    }
    Harness h;
    h.refusal = "failed to write configuration to /x";
    // A failing write on Ctrl+S ends the screen as failed and keeps the writer's error.
    EXPECT_EQ(h.type({kCtrlS}), Outcome::failed);
    EXPECT_EQ(h.screen.error()->message(), "failed to write configuration to /x");
    Harness typing;
    typing.type({kDown, kDown, kDown, kDown, kEnter});
    // Four Downs from the top reach the add row; Enter opens its input.
    EXPECT_EQ(typing.type({kCtrlS}), Outcome::running);  // no saving from the path input
    // Ctrl+C cancels even from the path input, where Esc only closes the input.
    EXPECT_EQ(typing.type({kCtrlC}), Outcome::cancelled);
}

TEST(ConfigureScreenTest, RunsOnAScreenAndSavesTheFile) {
    mivora::testing::TempDir home;
    Environment environment;
    environment.set("HOME", home.path());
    FakeScreen fake(120, 30);
    // The keys open a credential form, type a token and save, all in one run.
    fake.send({kTab, kTab, kEnter, kDown, kDown, "z", "q", "9", kCtrlS});
    auto saved = run_configure_screen(fake.screen, cli::Config{}, environment);
    ASSERT_TRUE(saved) << saved.error().message();
    ASSERT_TRUE(*saved);
    // The result holds the saved path; an empty one means the user left without saving.
    EXPECT_EQ(**saved, home / ".mivora.toml");
    struct stat info {};
    ASSERT_EQ(::stat((**saved).c_str(), &info), 0);
    // The file is readable and writable by its owner only, since it holds the token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto loaded = cli::load_config(**saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->repositories.providers.at(0).token, "zq9");
    // The typed token never shows in the bytes sent to the terminal, since the form masks it.
    EXPECT_EQ(fake.terminal->written.find("zq9"), std::string::npos);

    FakeScreen leaving(120, 30);
    leaving.send({kEsc});
    auto left = run_configure_screen(leaving.screen, cli::Config{}, environment);
    ASSERT_TRUE(left);
    // Leaving with Esc gives a result with no path, not an error.
    EXPECT_FALSE(*left);
}

}  // namespace
}  // namespace mivora::tui
