/*
 * Tests the UTF-8 helpers: validation that reports where and how the bytes break, trimming of
 * Unicode white space from either end, the white-space predicate itself, lossy decoding that swaps
 * ill-formed bytes for a replacement character, and printable, which also replaces control
 * characters.
 */
#include "core/util/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mivora::utf8 {
namespace {

struct InvalidCase {
    std::string bytes;
    std::string reason;  // empty when valid
};

class Utf8Validation : public testing::TestWithParam<InvalidCase> {};

// find_invalid and is_valid must agree: there is no error exactly when the text is valid.
TEST_P(Utf8Validation, ReportsWhereAndHowTheTextBreaks) {
    const auto& c = GetParam();
    auto error = find_invalid(c.bytes);
    if (c.reason.empty()) {
        EXPECT_FALSE(error.has_value());
        EXPECT_TRUE(is_valid(c.bytes));
    } else {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->reason(), c.reason);
        EXPECT_FALSE(is_valid(c.bytes));
    }
}

// A lead byte that can never begin a valid sequence, or whose next byte is out of range, gives a
// 1-byte error. A valid prefix cut off by another character counts its prefix length. A sequence
// cut off by the end of input is incomplete, not invalid, and the index is where that sequence
// starts.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Validation,
    testing::Values(
        InvalidCase{"", ""}, InvalidCase{"plain ascii", ""},
        InvalidCase{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""},
        InvalidCase{"\xF4\x8F\xBF\xBF", ""},  // U+10FFFF
        InvalidCase{"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        InvalidCase{"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        InvalidCase{"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
        InvalidCase{"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        InvalidCase{"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        InvalidCase{"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        InvalidCase{"x\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
        InvalidCase{"\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0"},
        InvalidCase{"\xC3\xA9\xC3", "incomplete utf-8 byte sequence from index 2"},
        InvalidCase{"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
        InvalidCase{"\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 0"},
        InvalidCase{"\xFF\xFE", "invalid utf-8 sequence of 1 bytes from index 0"}));

struct TrimCase {
    std::string text, trimmed, start_trimmed, end_trimmed;
};

class Utf8Trim : public testing::TestWithParam<TrimCase> {};

TEST_P(Utf8Trim, RemovesUnicodeWhiteSpaceOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(trim(c.text), c.trimmed);
    EXPECT_EQ(trim_start(c.text), c.start_trimmed);
    EXPECT_EQ(trim_end(c.text), c.end_trimmed);
}

// A lone 0xA0 byte is not the two-byte no-break space, so nothing is trimmed from its side.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Trim,
    testing::Values(TrimCase{"", "", "", ""}, TrimCase{" \t\r\n", "", "", ""},
                    TrimCase{" a b ", "a b", "a b ", " a b"},
                    // no-break space, ideographic space, line separator
                    TrimCase{"\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xC2\xA0x"},
                    TrimCase{"\xE2\x80\xA8---\t", "---", "---\t", "\xE2\x80\xA8---"},
                    // a byte-order mark and a zero-width space are not white space
                    TrimCase{"\xEF\xBB\xBF---", "\xEF\xBB\xBF---", "\xEF\xBB\xBF---",
                             "\xEF\xBB\xBF---"},
                    TrimCase{"\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B", "\xE2\x80\x8B"},
                    // invalid bytes stop trimming instead of being skipped
                    TrimCase{" \xFF ", "\xFF", "\xFF ", " \xFF"},
                    TrimCase{"\xA0 a", "\xA0 a", "\xA0 a", "\xA0 a"}));

// Both ends of 0x2000 to 0x200A count, while 0x200B just past them and the controls 0x00 and 0x1F
// do not.
TEST(Utf8WhiteSpace, FollowsTheUnicodeProperty) {
    for (char32_t c : {0x09, 0x0B, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2029, 0x202F,
                       0x205F, 0x3000})
        EXPECT_TRUE(is_whitespace(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {0x00, 0x1F, 0x41, 0x180E, 0x200B, 0xFEFF, 0x200C})
        EXPECT_FALSE(is_whitespace(c)) << std::hex << static_cast<unsigned>(c);
}

// UTF-8 encoding of U+FFFD, the replacement character.
#define R "\xEF\xBF\xBD"

struct LossyCase {
    std::string bytes, lossy, printable;
};

class Utf8LossyAndPrintable : public testing::TestWithParam<LossyCase> {};

// One replacement per maximal ill-formed subpart, so every caller (listed
// names, archive paths, messages) shows the same bad name the same way.
TEST_P(Utf8LossyAndPrintable, ReplacesEachMaximalSubpartOnce) {
    const auto& c = GetParam();
    EXPECT_EQ(lossy(c.bytes), c.lossy);
    EXPECT_EQ(printable(c.bytes), c.printable);
    // Whatever the input, lossy output must itself be valid UTF-8.
    EXPECT_TRUE(is_valid(lossy(c.bytes)));
}

// printable turns C0 controls other than tab, DEL and each two-byte C1 control into one
// replacement each, but keeps the no-break space. The NUL case needs the length constructor, since
// a literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8LossyAndPrintable,
    testing::Values(
        LossyCase{"", "", ""}, LossyCase{"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
        LossyCase{"a\xFF" "b\xFE", "a" R "b" R, "a" R "b" R},
        // a cut-off three-byte sequence is one subpart, before a letter or at the end
        LossyCase{"x\xE2\x82" "A", "x" R "A", "x" R "A"},
        LossyCase{"cut\xE2\x82", "cut" R, "cut" R},
        LossyCase{"\xE2\x28", R "(", R "("},
        // overlong and surrogate forms fall apart byte by byte
        LossyCase{"\xC0\x80", R R, R R}, LossyCase{"\xED\xA0\x80", R R R, R R R},
        // control characters survive lossy decoding but are never printed
        LossyCase{"a\x1B]0;owned\x07" "b", "a\x1B]0;owned\x07" "b", "a" R "]0;owned" R "b"},
        LossyCase{"one\ntwo\r\t", "one\ntwo\r\t", "one" R "two" R "\t"},
        LossyCase{"del\x7F nul", std::string("del\x7F nul"), "del" R " nul"},
        LossyCase{"\xC2\x9B" "2J\xC2\x85\xC2\xA0", "\xC2\x9B" "2J\xC2\x85\xC2\xA0",
                  R "2J" R "\xC2\xA0"},
        LossyCase{std::string("\0x", 2), std::string("\0x", 2), R "x"}));

#undef R

}  // namespace
}  // namespace mivora::utf8
