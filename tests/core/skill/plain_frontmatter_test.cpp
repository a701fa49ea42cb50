/*
 * Checks that read_plain_frontmatter, a shortcut for simple frontmatter, either gives exactly what
 * parse_frontmatter_with_yaml gives or declines. Accepted texts are parsed by both, and all four
 * result fields are compared, so the shortcut can never change what a skill reads as. Declined
 * texts must produce no value at all, leaving them to the YAML reader. The two tables mark the
 * border of the subset the shortcut handles.
 */
#include "core/skill/plain_frontmatter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/skill/document.hpp"

namespace mivora::skill {
namespace {

// Compares the parsed entries and metadata as well as the kept copies of both, so a difference in
// any of them fails.
void expect_same(const Frontmatter& shortcut, const Frontmatter& reader) {
    EXPECT_EQ(shortcut.entries, reader.entries);
    EXPECT_EQ(shortcut.metadata, reader.metadata);
    EXPECT_EQ(shortcut.kept, reader.kept);
    EXPECT_EQ(shortcut.kept_metadata, reader.kept_metadata);
}

struct PlainCase {
    std::string label, text;
};

// Texts the shortcut takes: its result must be exactly what the YAML reader gives.
class PlainFrontmatterTaken : public testing::TestWithParam<PlainCase> {};

// The shortcut must accept the text before the comparison means anything.
TEST_P(PlainFrontmatterTaken, AgreesWithTheYamlReader) {
    auto shortcut = read_plain_frontmatter(GetParam().text);
    ASSERT_TRUE(shortcut.has_value());
    auto reader = parse_frontmatter_with_yaml(GetParam().text);
    ASSERT_TRUE(reader.has_value()) << reader.error().message();
    expect_same(*shortcut, *reader);
}

// Accepted forms include booleans in any case, numbers kept as written, quoted scalars, and inner
// punctuation such as "a:b" with no blank after the colon. Also accepted are padding around
// values, empty values, and a metadata block indented by two or four spaces, empty or given as a
// scalar.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainFrontmatterTaken,
    testing::Values(
        PlainCase{"two_entries", "name: demo\ndescription: Does things, well."},
        PlainCase{"booleans_lower_cased", "name: demo\ndescription: d\nflag: TRUE\nother: False"},
        PlainCase{"numbers_kept_as_written", "name: 007\ndescription: 1.50\nversion: 1e3"},
        PlainCase{"inner_punctuation", "name: a-b\ndescription: C# and it's \"x\" a:b http://h/p?q=1&r=*"},
        PlainCase{"blanks_around_value", "name:    demo   \ndescription: d  "},
        PlainCase{"metadata_block", "name: n\nmetadata:\n  author: me\n  version: 1.0\n  ok: yes\ndescription: d"},
        PlainCase{"metadata_four_spaces", "name: n\ndescription: d\nmetadata:\n    a: b"},
        PlainCase{"empty_metadata", "name: n\ndescription: d\nmetadata:"},
        PlainCase{"scalar_metadata", "name: n\ndescription: d\nmetadata: none"},
        PlainCase{"empty_value", "name: n\ndescription: d\nlicense:"},
        PlainCase{"dotted_and_numeric_keys", "name: n\ndescription: d\na.b: 1\n2: two"},
        PlainCase{"unknown_empty_value", "name: n\ndescription: d\nargument-hint:\nmodel: x"},
        PlainCase{"quoted_values_kept_as_written",
                  "name: \"demo\"\ndescription: 'Use when: x # y'\nflag: 'TRUE'\nnone: \"null\""},
        PlainCase{"quoted_metadata", "name: n\ndescription: d\nmetadata:\n  version: \"1.10\"\n  b: '[x]'"}),
    [](const auto& info) { return info.param.label; });

// Texts whose reading the shortcut leaves to the YAML reader.
class PlainFrontmatterLeft : public testing::TestWithParam<PlainCase> {};

// Declining is the only acceptable outcome here; a wrong value would be as bad as a wrong parse.
TEST_P(PlainFrontmatterLeft, GivesNothing) {
    EXPECT_FALSE(read_plain_frontmatter(GetParam().text).has_value());
}

// Declined forms include comments, blank lines, escapes and doubled quotes, null markers, and flow
// collections. So are a colon followed by a blank inside a value ("Use when: x", while the quoted
// form above is accepted), tabs, non-ASCII and control bytes, block scalars, anchors, aliases and
// tags. Also declined are document markers, non-plain keys, duplicates, continuation lines, and
// any nesting other than one even metadata level.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainFrontmatterLeft,
    testing::Values(
        PlainCase{"empty", ""}, PlainCase{"comment_line", "# c\nname: n"},
        PlainCase{"trailing_comment", "name: n # c"}, PlainCase{"blank_line", "name: n\n\nx: y"},
        PlainCase{"escape", "name: \"a\\\"b\""}, PlainCase{"doubled_quote", "name: 'it''s'"},
        PlainCase{"unclosed_quote", "name: \"n"}, PlainCase{"after_quote", "name: \"n\" x"},
        PlainCase{"empty_quotes", "name: \"\""},
        PlainCase{"null_value", "name: n\nlicense: ~"}, PlainCase{"null_word", "license: null"},
        PlainCase{"flow_sequence", "tools: [a, b]"}, PlainCase{"flow_inside", "d: a {b}"},
        PlainCase{"colon_inside", "description: Use when: x"},
        PlainCase{"trailing_colon", "description: x:"}, PlainCase{"no_blank", "name:n"},
        PlainCase{"tab", "name:\tn"}, PlainCase{"non_ascii", "description: caf\xc3\xa9"},
        PlainCase{"control_byte", "description: a\x01"}, PlainCase{"block_scalar", "d: |\n  x"},
        PlainCase{"anchor", "d: &a x"}, PlainCase{"alias", "d: *a"}, PlainCase{"tag", "d: !x y"},
        PlainCase{"sequence", "- a"}, PlainCase{"document_marker", "name: n\n---\nx: y"},
        PlainCase{"end_marker", "name: n\n..."}, PlainCase{"boolean_key", "true: x"},
        PlainCase{"quoted_key", "\"name\": n"}, PlainCase{"spaced_key", "name : n"},
        PlainCase{"duplicate_key", "name: a\nname: b"},
        PlainCase{"duplicate_metadata_key", "metadata:\n  a: 1\n  a: 2"},
        PlainCase{"continuation_line", "description: one\n  two"},
        PlainCase{"nested_other_block", "other:\n  a: b"},
        PlainCase{"uneven_metadata", "metadata:\n  a: b\n   c: d"},
        PlainCase{"deeper_metadata", "metadata:\n  a:\n    b: c"},
        PlainCase{"indented_first_line", "  name: n"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace mivora::skill
