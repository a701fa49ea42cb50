/*
 * Tests utf8_lossy together with is_valid_utf8, and join_path from the dirs path helpers. Each
 * lossy row writes the expected replacement character as "?" to keep the table readable, and
 * with_replacements turns every "?" into the three-byte UTF-8 replacement character before
 * comparing. An input counts as valid exactly when lossy conversion leaves it unchanged.
 */
#include "core/dirs/path_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace mivora::dirs {
namespace {

struct LossyCase {
    std::string name;
    std::string input;
    std::string expected;  // U+FFFD written as "?" here
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

// Every "?" is replaced, so no row can expect a literal question mark.
std::string with_replacements(std::string text) {
    std::string out;
    for (char c : text) out += c == '?' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    return out;
}

TEST_P(Utf8Lossy, ReplacesEachIllFormedSubsequenceOnce) {
    const LossyCase& c = GetParam();
    const std::string expected = with_replacements(c.expected);
    EXPECT_EQ(utf8_lossy(c.input), expected);
    // Validity must agree with "utf8_lossy changed nothing"; the next check requires the lossy
    // output to be well-formed for every row.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == expected);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.input)));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Lossy,
    ::testing::Values(
        LossyCase{"Ascii", "~/skills", "~/skills"},
        LossyCase{"Empty", "", ""},
        LossyCase{"TwoThreeFourByteForms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
                  "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        LossyCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        LossyCase{"LoneLatin1Byte", "caf\xE9/x", "caf?/x"},
        LossyCase{"LoneContinuation", "a\x80" "b", "a?b"},
        LossyCase{"TruncatedSequenceIsOneReplacement", "a\xE2\x82" "b", "a?b"},
        LossyCase{"TruncatedAtEnd", "x\xF0\x9F\x98", "x?"},
        LossyCase{"OverlongTwoByte", "\xC0\xAF", "??"},
        LossyCase{"OverlongThreeByte", "\xE0\x80\xAF", "???"},
        LossyCase{"Surrogate", "\xED\xA0\x80", "???"},
        LossyCase{"AboveUnicode", "\xF4\x90\x80\x80", "????"},
        LossyCase{"InvalidLeadBytes", "\xF5\xFF", "??"}),
    [](const auto& info) { return info.param.name; });

struct JoinCase {
    std::string base, rest, expected;
};

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, PlacesRestBelowBase) {
    EXPECT_EQ(join_path(GetParam().base, GetParam().rest), GetParam().expected);
}

// join_path adds a "/" only when base lacks a trailing one, and adds nothing for an empty rest. It
// does no normalising, so a rest that begins with "/" gives a double slash and dot segments are
// kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, JoinPath,
    ::testing::Values(JoinCase{"/home/u", ".agents/skills", "/home/u/.agents/skills"},
                      JoinCase{"/home/u/", "x", "/home/u/x"}, JoinCase{"/", "x", "/x"},
                      JoinCase{"/home/u", "", "/home/u"},
                      // A rest that starts with "/" stays below the base.
                      JoinCase{"/home/u", "/etc", "/home/u//etc"},
                      JoinCase{"/w", "../a/./b", "/w/../a/./b"}));

}  // namespace
}  // namespace mivora::dirs
