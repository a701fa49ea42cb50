/*
 * Pins down the terminal text helpers: display width in cells, splitting into glyphs with control
 * and invalid bytes replaced, shortening with an ellipsis, and fitting menu labels so their status
 * ending stays visible. It also covers cutting, tab expansion, case-insensitive search and UTF-8
 * aware backspace. Parameterised suites pair inputs with expected outputs. The shortening suites
 * also measure each result with display_width, so the helpers must agree on cell counts.
 */
#include "cli/tui/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cli/tui/menu.hpp"

namespace mivora::tui {
namespace {

struct WidthCase {
    std::string text;
    int width;
};

class DisplayWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, CountsTerminalCells) {
    EXPECT_EQ(display_width(GetParam().text), GetParam().width) << GetParam().text;
}

// Each CJK character and the emoji take two cells, and a combining accent adds none. Each invalid
// byte takes one replacement cell. The tab counts as a single cell here, so "tab\there" is 3 + 1 +
// 4 = 8.
INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayWidthTest,
    ::testing::Values(WidthCase{"", 0}, WidthCase{"plain", 5}, WidthCase{"日本語", 6},
                      WidthCase{"a😀b", 4}, WidthCase{"e\xCC\x81", 1},  // e + combining acute
                      WidthCase{"\x1b[31m", 5},  // ESC shows as one replacement cell
                      WidthCase{"\xff\xfe", 2}, WidthCase{"tab\there", 8}));

TEST(GlyphsTest, ControlCharactersNeverReachTheTerminalRaw) {
    // ESC, BEL, DEL, a C1 CSI (U+009B) and a bare carriage return: each is
    // one visible replacement character, so no sequence survives.
    const std::string hostile = "a\x1b]0;title\x07\x7f\xc2\x9b" "2J\rz";
    std::string shown;
    // Joins every glyph's text to see exactly the bytes that would be written to the terminal.
    for (const auto& glyph : glyphs(hostile)) shown += glyph.text;
    EXPECT_EQ(shown, "a�]0;title���2J�z");
    // Scans the joined bytes directly, so a C0 byte or DEL that slipped through fails even if the
    // expected string were wrong.
    for (unsigned char byte : shown) {
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "raw control byte " << int(byte);
    }
}

TEST(GlyphsTest, InvalidUtf8BecomesOneReplacementPerSequence) {
    std::string shown;
    // The truncated three-byte sequence before y yields one replacement, not two, and the lone
    // lead byte at the end yields another.
    for (const auto& glyph : glyphs("x\xe2\x82y\xc0")) shown += glyph.text;
    EXPECT_EQ(shown, "x�y�");
}

struct ShortenCase {
    std::string text;
    int width;
    std::string expected;
};

class ShortenTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenTest, FitsTheSpaceEndingWithEllipsis) {
    const auto& c = GetParam();
    const std::string shortened = shorten(c.text, c.width);
    EXPECT_EQ(shortened, c.expected);
    // A negative width is clamped to zero for the bound, matching the -3 case that returns an
    // empty string.
    EXPECT_LE(display_width(shortened), std::max(0, c.width));
}

// At width 20, nineteen characters are kept and the ellipsis takes the last cell. At width 6, 日本
// takes four cells and the ellipsis one, because a third wide character would need seven. At width
// 1 no wide character fits beside the ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortenTest,
    ::testing::Values(
        ShortenCase{"abcdefghijklmnopqrstuvwxyz0123", 20, "abcdefghijklmnopqrs…"},
        ShortenCase{"fits", 4, "fits"}, ShortenCase{"fits", 10, "fits"},
        ShortenCase{"abc", 1, "…"}, ShortenCase{"abc", 0, ""}, ShortenCase{"abc", -3, ""},
        // Wide characters count two cells: the "…" still fits inside.
        ShortenCase{"日本語のスキル", 6, "日本…"}, ShortenCase{"日本語のスキル", 7, "日本語…"},
        ShortenCase{"😀😀😀", 4, "😀…"}, ShortenCase{"日本", 1, "…"}));

struct LabelCase {
    std::string label;
    ItemMarker marker;
    int width;
    std::string expected;
};

class FitLabelTest : public ::testing::TestWithParam<LabelCase> {};

// The name is shortened ahead of the status ending so the ending stays whole. For the 20-cell
// updatable case, the 12-cell " (updatable)" leaves 8 cells: seven name characters plus the
// ellipsis.
TEST_P(FitLabelTest, KeepsTheStatusEndingVisible) {
    const auto& c = GetParam();
    const std::string fitted = fit_label(c.label, c.marker, c.width);
    EXPECT_EQ(fitted, c.expected);
    EXPECT_LE(display_width(fitted), c.width);
}

// Fewer trailing dots on a checking label leave more room for the name: at width 12, " ..." leaves
// 8 cells and " ." leaves 10. In the CJK case the 12-cell ending leaves 6 cells, which fit 日本 and
// the ellipsis but not a third character.
INSTANTIATE_TEST_SUITE_P(
    Labels, FitLabelTest,
    ::testing::Values(
        LabelCase{"a-skill-with-a-long-name (updatable)", ItemMarker::updatable, 20,
                  "a-skill… (updatable)"},
        LabelCase{"a-skill-with-a-long-name (up to date)", ItemMarker::up_to_date, 20,
                  "a-skil… (up to date)"},
        LabelCase{"a-skill-with-a-long-name (check failed)", ItemMarker::check_failed, 20,
                  "a-sk… (check failed)"},
        LabelCase{"a-skill-with-a-long-name ...", ItemMarker::checking, 12, "a-skill… ..."},
        LabelCase{"a-skill-with-a-long-name ..", ItemMarker::checking, 12, "a-skill-… .."},
        LabelCase{"a-skill-with-a-long-name .", ItemMarker::checking, 12, "a-skill-w… ."},
        // The ending only counts with its own marker.
        LabelCase{"a-skill-with-a-long-name (updatable)", ItemMarker::up_to_date, 20,
                  "a-skill-with-a-long…"},
        // Too little room for the ending and an ellipsis: plain shortening.
        LabelCase{"name (updatable)", ItemMarker::updatable, 12, "name (updat…"},
        LabelCase{"日本語のスキル名前 (updatable)", ItemMarker::updatable, 18, "日本… (updatable)"},
        LabelCase{"short (updatable)", ItemMarker::updatable, 20, "short (updatable)"}));

// Unlike shorten, cut adds no ellipsis and drops a wide glyph that would straddle the limit, so
// five cells of 日本語 keep only four.
TEST(TextTest, CutKeepsWholeGlyphsWithoutMark) {
    EXPECT_EQ(cut("abcdef", 3), "abc");
    EXPECT_EQ(cut("日本語", 5), "日本");
    EXPECT_EQ(cut("abc", 0), "");
}

// Tab stops are counted in display cells, so after 日本, which takes four cells, the tab pads four
// spaces to reach column 8.
TEST(TextTest, ExpandTabsToEightColumnStops) {
    EXPECT_EQ(expand_tabs("\tx"), "        x");
    EXPECT_EQ(expand_tabs("ab\tc\td"), "ab      c       d");
    EXPECT_EQ(expand_tabs("日本\tx"), "日本    x");
    EXPECT_EQ(expand_tabs("none"), "none");
}

// Ranges are byte offsets into the original text. Ä is two bytes in UTF-8, so matching är in Ärger
// spans bytes 0 to 3. An empty needle reports npos rather than a match at 0.
TEST(TextTest, CaseInsensitiveMatchingIsUnicodeAware) {
    EXPECT_EQ(lower("Build.PY ÄÖ"), "build.py äö");
    using Range = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(find_ignoring_case("My Build.PY", "py"), Range(9, 11));
    EXPECT_EQ(find_ignoring_case("Ärger", "är"), Range(0, 3));
    EXPECT_EQ(find_ignoring_case("abc", "x").first, std::string::npos);
    EXPECT_EQ(find_ignoring_case("abc", "").first, std::string::npos);
}

// Each call drops one whole character of three, two or one bytes in turn, and a call on an empty
// string leaves it empty.
TEST(TextTest, RemoveLastCharacterTakesAWholeUtf8Character) {
    std::string text = "aé日";
    remove_last_character(text);
    EXPECT_EQ(text, "aé");
    remove_last_character(text);
    EXPECT_EQ(text, "a");
    remove_last_character(text);
    remove_last_character(text);
    EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace mivora::tui
