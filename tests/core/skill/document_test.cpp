/*
 * Tests the skill document functions. split_frontmatter cuts a text at its delimiter lines, and
 * parse_skill_text reads the YAML fields into a Skill, retrying with quotes when a colon in a
 * value breaks parsing. validate_skill and the name checks apply the field limits.
 * render_skill_text writes a Skill back, and round-trip cases re-parse its output. The hostile
 * cases bound time, nesting, aliases and NUL bytes so that bad input either loads or ends in a
 * clear error.
 */
#include "core/skill/document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/skill/skill.hpp"

namespace mivora::skill {
namespace {

// Wraps frontmatter in delimiter lines with the body after the closing one; an empty frontmatter
// still leaves a blank line between them.
std::string doc(std::string_view frontmatter, std::string_view body = "") {
    return "---\n" + std::string(frontmatter) + "\n---\n" + std::string(body);
}

// An empty error means the split must succeed with the given parts.
struct SplitCase {
    std::string label, text, frontmatter, body, error;
};

class DocumentSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(DocumentSplit, SeparatesFrontmatterAndBody) {
    const auto& c = GetParam();
    auto split = split_frontmatter(c.text);
    if (!c.error.empty()) {
        ASSERT_FALSE(split.has_value());
        EXPECT_EQ(split.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(split.has_value()) << split.error().message();
    EXPECT_EQ(split->frontmatter, c.frontmatter);
    EXPECT_EQ(split->body, c.body);
}

// Delimiter lines may carry ASCII or Unicode white space, such as no-break and ideographic spaces.
// They must be exactly three hyphens, and the opening one must start the text; a byte order mark
// in front hides it. CRLF becomes LF, a lone CR stays, a trailing newline is dropped from the
// body, and the first closing line ends the frontmatter.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSplit,
    testing::Values(
        SplitCase{"plain", "---\na: 1\nb: 2\n---\nbody\n", "a: 1\nb: 2", "body", ""},
        SplitCase{"delimiters_with_white_space", "  ---  \na: 1\n---\t\nx", "a: 1", "x", ""},
        SplitCase{"crlf", "---\r\na: 1\r\n---\r\nline 1\r\nline 2\r\n", "a: 1",
                  "line 1\nline 2", ""},
        SplitCase{"lone_cr_stays", "---\na: 1\n---\nx\ry\r", "a: 1", "x\ry\r", ""},
        SplitCase{"closing_is_last_line", "---\na: 1\n---", "a: 1", "", ""},
        SplitCase{"later_delimiters_are_body", "---\na: 1\n---\nx\n---\ny", "a: 1", "x\n---\ny",
                  ""},
        SplitCase{"empty_frontmatter", "---\n---\n", "", "", ""},
        SplitCase{"unicode_space_around_delimiter", "\xC2\xA0---\na\n---\xE3\x80\x80\nb", "a",
                  "b", ""},
        SplitCase{"empty", "", "", "", "missing YAML frontmatter"},
        SplitCase{"byte_order_mark", "\xEF\xBB\xBF---\na: 1\n---\n", "", "",
                  "missing YAML frontmatter"},
        SplitCase{"no_delimiter", "# Title\n---\n", "", "", "missing YAML frontmatter"},
        SplitCase{"four_hyphens", "----\na\n----\n", "", "", "missing YAML frontmatter"},
        SplitCase{"unterminated", "---\na: 1\n", "", "", "unterminated YAML frontmatter"},
        SplitCase{"delimiter_only", "---", "", "", "unterminated YAML frontmatter"}),
    [](const auto& info) { return info.param.label; });

// Members are filled in order by aggregate initialisation, so cases list only the fields they
// check; an empty error means the text must parse.
struct ParseCase {
    std::string label, frontmatter;
    std::string error{};  // empty: parses
    std::string name{}, description{};
    std::optional<std::string> license{}, compatibility{}, allowed_tools{};
    std::map<std::string, std::string> metadata{};
};

class DocumentParse : public testing::TestWithParam<ParseCase> {};

TEST_P(DocumentParse, ReadsFieldsOrFails) {
    const auto& c = GetParam();
    // Every frontmatter gets the body "Body", which must come back unchanged.
    auto parsed = parse_skill_text(doc(c.frontmatter, "Body"));
    if (!c.error.empty()) {
        ASSERT_FALSE(parsed.has_value()) << "parsed as name " << parsed->name;
        EXPECT_EQ(parsed.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->name, c.name);
    EXPECT_EQ(parsed->description, c.description);
    EXPECT_EQ(parsed->body, "Body");
    EXPECT_EQ(parsed->license, c.license);
    EXPECT_EQ(parsed->compatibility, c.compatibility);
    EXPECT_EQ(parsed->allowed_tools, c.allowed_tools);
    EXPECT_EQ(parsed->metadata, c.metadata);
}

using Meta = std::map<std::string, std::string>;
// Reported for frontmatter with no YAML content, whether it is empty or holds only comments.
const std::string kEof = "invalid YAML frontmatter: EOF while parsing a value";

// Scalars come back as written (123, 1.50, 0x1F), except that True and FALSE are lowercased; yes
// and a quoted True stay as text. Non-scalar optional fields count as absent, and block scalars
// lose trailing newlines even with the keep indicator. A value holding ": " that breaks parsing is
// quoted and retried; if that still fails, the first error is reported. Metadata keeps only
// scalar, non-null keys and values, and a later key with the same text wins. A skillsmp source is
// refused before the name check.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentParse,
    testing::Values(
        ParseCase{"all_fields",
                  "name: demo\ndescription: Does things\nlicense: MIT\ncompatibility: linux\n"
                  "allowed-tools: Read Bash\nother: ignored\nmetadata:\n  b: 1\n  a: x y",
                  "", "demo", "Does things", "MIT", "linux", "Read Bash", Meta{{"a", "x y"}, {"b", "1"}}},
        ParseCase{"empty", "", kEof},
        ParseCase{"comments_only", "# nothing\n\n  # here", kEof},
        ParseCase{"null_document", "~", "name must be a string"},
        ParseCase{"two_documents", "name: a\n...\nname: b",
                  "invalid YAML frontmatter: deserializing from YAML containing more than one "
                  "document is not supported"},
        ParseCase{"scalar_document", "just text", "frontmatter must be a mapping"},
        ParseCase{"sequence_document", "- a\n- b", "frontmatter must be a mapping"},
        ParseCase{"missing_name", "description: d", "name must be a string"},
        ParseCase{"list_name", "name: [a]\ndescription: d", "name must be a string"},
        ParseCase{"null_description", "name: a\ndescription:", "description must be a string"},
        ParseCase{"mapping_description", "name: a\ndescription: {x: 1}",
                  "description must be a string"},
        ParseCase{"number_name", "name: 123\ndescription: d", "", "123", "d"},
        ParseCase{"numbers_as_written", "name: a\ndescription: 1.50\nlicense: 0x1F", "", "a",
                  "1.50", "0x1F"},
        ParseCase{"booleans", "name: a\ndescription: True\nlicense: FALSE\ncompatibility: yes",
                  "", "a", "true", "false", "yes"},
        ParseCase{"quoted_boolean_is_text", "name: a\ndescription: \"True\"", "", "a", "True"},
        ParseCase{"non_scalar_optional_fields_absent",
                  "name: a\ndescription: d\nlicense: [MIT]\ncompatibility: ~\nallowed-tools: {}",
                  "", "a", "d"},
        ParseCase{"block_scalar_loses_trailing_newlines",
                  "name: a\ndescription: |+\n  line one\n  line two  \n\n\nlicense: >\n  MIT\n", "",
                  "a", "line one\nline two  ", "MIT"},
        ParseCase{"repaired_colon_value", "name: a\ndescription: Use when: a colon is present",
                  "", "a", "Use when: a colon is present"},
        ParseCase{"repaired_keeps_blanks_and_hash",
                  "name: a\ndescription:   Use when: x # not a comment\nlicense: MIT", "", "a",
                  "Use when: x # not a comment", "MIT"},
        ParseCase{"unrepairable_bracket_reports_first_error",
                  "name: a\ndescription: [Use when: a colon is present",
                  "invalid YAML frontmatter: end of sequence flow not found at line 2 column 1"},
        ParseCase{"metadata_skips_non_scalars",
                  "name: a\ndescription: d\nmetadata:\n  k: v\n  list: [1]\n  ~: x\n  n: null\n"
                  "  t: true\n  ? [x]\n  : y",
                  "", "a", "d", std::nullopt, std::nullopt, std::nullopt, Meta{{"k", "v"}, {"t", "true"}}},
        ParseCase{"metadata_later_same_text_wins",
                  "name: a\ndescription: d\nmetadata:\n  1: number\n  \"1\": string", "", "a", "d",
                  std::nullopt, std::nullopt, std::nullopt, Meta{{"1", "string"}}},
        ParseCase{"metadata_not_a_mapping", "name: a\ndescription: d\nmetadata: [a, b]", "", "a",
                  "d"},
        ParseCase{"legacy_source",
                  "name: a\ndescription: d\nmetadata:\n  mivora-source: skillsmp",
                  std::string(kLegacySkillsMpMessage)},
        ParseCase{"legacy_source_before_missing_name",
                  "metadata:\n  mivora-source: skillsmp", std::string(kLegacySkillsMpMessage)},
        ParseCase{"aliases_resolve_to_text", "name: &n demo\ndescription: *n", "", "demo",
                  "demo"}),
    [](const auto& info) { return info.param.label; });

TEST(DocumentReaderMessage, UndefinedAliasKeepsTheReadersWordsAndPosition) {
    auto parsed = parse_skill_text(doc("name: *nothing\ndescription: d", "Body"));
    ASSERT_FALSE(parsed.has_value());
    // The reader's own words differ between its releases (newer ones name the anchor).
    EXPECT_THAT(parsed.error().message(),
                testing::StartsWith(
                    "invalid YAML frontmatter: the referenced anchor is not defined"));
    EXPECT_THAT(parsed.error().message(), testing::EndsWith(" at line 1 column 7"));
}

// CRLF line ends in the body become LF, and a later --- line stays body text.
TEST(DocumentParse, KeepsTheBodyUnchanged) {
    auto parsed = parse_skill_text("---\r\nname: a\r\ndescription: d\r\n---\r\n# T\r\n\r\n---\r\n");
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->body, "# T\n\n---");
}

// A value after "key:" gets quotes only when it contains ": " and is not already quoted or a flow
// collection. Blanks after the key's colon stay outside the quotes. Lines without a key, "ok:fine"
// and an empty value pass through unchanged.
TEST(DocumentRepair, QuotesOnlyValuesThatNeedIt) {
    EXPECT_EQ(repair_frontmatter("name: a\ndescription:  Use when: x\nplain\nk: \"q: r\"\nl: [a: b]\n"
                                 "m: ok:fine\nn:"),
              "name: a\ndescription:  \"Use when: x\"\nplain\nk: \"q: r\"\nl: [a: b]\n"
              "m: ok:fine\nn:");
}

struct QuoteCase {
    std::string value, quoted;
};

class DocumentQuote : public testing::TestWithParam<QuoteCase> {};

TEST_P(DocumentQuote, WritesBareOrJsonQuoted) {
    EXPECT_EQ(quote_scalar(GetParam().value), GetParam().quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentQuote,
    testing::Values(QuoteCase{"plain text", "plain text"}, QuoteCase{"", "\"\""},
                    QuoteCase{"trailing ", "\"trailing \""}, QuoteCase{" leading", "\" leading\""},
                    QuoteCase{"a\xC2\xA0", "\"a\xC2\xA0\""}, QuoteCase{"a #b", "\"a #b\""},
                    QuoteCase{"a#b", "\"a#b\""}, QuoteCase{"@handle", "\"@handle\""},
                    QuoteCase{"it's", "it's"}, QuoteCase{"a:b", "a:b"},
                    QuoteCase{"a: b", "\"a: b\""}, QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""},
                    QuoteCase{"x\\y\n\r\t\b\f\x01\x1f", "\"x\\\\y\\n\\r\\t\\b\\f\\u0001\\u001f\""},
                    QuoteCase{"\xC3\xA9t\xC3\xA9: \xE2\x82\xAC", "\"\xC3\xA9t\xC3\xA9: \xE2\x82\xAC\""},
                    QuoteCase{"[x]", "[x]"}, QuoteCase{"*bold", "*bold"}, QuoteCase{"1.50", "1.50"},
                    QuoteCase{"true", "true"}));

struct NameCase {
    std::string name;
    bool valid;
};

class DocumentName : public testing::TestWithParam<NameCase> {};

// Valid names are 1 to 64 lowercase ASCII letters or digits, with single hyphens between them;
// both checks are expected to agree on each case.
TEST_P(DocumentName, AppliesTheNameRule) {
    const auto& c = GetParam();
    EXPECT_EQ(is_valid_skill_name(c.name), c.valid);
    EXPECT_EQ(validate_name(c.name).has_value(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentName,
                         testing::Values(NameCase{"a", true}, NameCase{"a-b", true},
                                         NameCase{"0-9", true}, NameCase{std::string(64, 'a'), true},
                                         NameCase{std::string(65, 'a'), false}, NameCase{"", false},
                                         NameCase{"-a", false}, NameCase{"a-", false},
                                         NameCase{"a--b", false}, NameCase{"A", false},
                                         NameCase{"a_b", false}, NameCase{"a b", false},
                                         NameCase{"\xC3\xA9", false}));

// Baseline that passes validate_skill; the cases change one or two fields.
Skill valid_skill() {
    Skill skill;
    skill.name = "demo";
    skill.description = "Does things";
    return skill;
}

struct ValidateCase {
    std::string label;
    // Captureless lambdas in the table convert to this pointer.
    void (*change)(Skill&);
    std::string error;
};

class DocumentValidate : public testing::TestWithParam<ValidateCase> {};

TEST_P(DocumentValidate, ReportsTheFirstBrokenRule) {
    Skill skill = valid_skill();
    GetParam().change(skill);
    auto status = validate_skill(skill);
    if (GetParam().error.empty()) {
        EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().message(), GetParam().error);
    }
}

// Suffix that follows the quoted name in a bad-name message.
const std::string kBadName = ": use 1-64 lowercase letters, numbers, and single hyphens";
const std::string kBadDescription = "skill description must contain 1-1024 characters";
const std::string kBadCompatibility =
    "skill compatibility must contain 1-500 characters when provided";

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentValidate,
    testing::Values(
        ValidateCase{"valid", [](Skill&) {}, ""},
        ValidateCase{"empty_name", [](Skill& s) { s.name = ""; }, "invalid skill name \"\"" + kBadName},
        ValidateCase{"escaped_name", [](Skill& s) { s.name = "Bad \"N\"\\\n\x01"; },
                     "invalid skill name \"Bad \\\"N\\\"\\\\\\n\\u{1}\"" + kBadName},
        ValidateCase{"escaped_c1_control", [](Skill& s) { s.name = "\xC2\x85\xC3\xA9\x7F"; },
                     "invalid skill name \"\\u{85}\xC3\xA9\\u{7f}\"" + kBadName},
        ValidateCase{"name_before_description",
                     [](Skill& s) { s.name = "X"; s.description = ""; },
                     "invalid skill name \"X\"" + kBadName},
        ValidateCase{"legacy_source", [](Skill& s) { s.source = "skillsmp"; s.description = ""; },
                     std::string(kLegacySkillsMpMessage)},
        ValidateCase{"empty_description", [](Skill& s) { s.description = ""; }, kBadDescription},
        ValidateCase{"description_1024", [](Skill& s) { s.description = std::string(1024, 'x'); }, ""},
        ValidateCase{"description_1025", [](Skill& s) { s.description = std::string(1025, 'x'); },
                     kBadDescription},
        ValidateCase{"description_342_three_byte_chars",
                     [](Skill& s) { s.description = repeat("\xE2\x82\xAC", 342); }, kBadDescription},
        ValidateCase{"compatibility_empty", [](Skill& s) { s.compatibility = ""; }, kBadCompatibility},
        ValidateCase{"compatibility_500", [](Skill& s) { s.compatibility = std::string(500, 'c'); }, ""},
        ValidateCase{"compatibility_501_bytes",
                     [](Skill& s) { s.compatibility = std::string(499, 'c') + "\xC3\xA9"; },
                     kBadCompatibility}),
    [](const auto& info) { return info.param.label; });

// Metadata is sorted by key, and the extra map overrides entries (mivora-source becomes
// repository) and adds new ones; values are quoted as needed and the body is appended as given.
// Absent fields and empty metadata are left out, but an empty compatibility is written as "".
TEST(DocumentRender, WritesFieldsThenSortedMetadataThenBody) {
    Skill skill = valid_skill();
    skill.description = "Use when: needed";
    skill.license = "MIT";
    skill.allowed_tools = "Read Bash";
    skill.metadata = {{"b", "1"}, {"a", "x y"}, {"mivora-source", "unknown"}};
    skill.body = "# Demo\n";
    EXPECT_EQ(render_skill_text(skill, {{"mivora-source", "repository"}, {"c", "@z"}}),
              "---\nname: demo\ndescription: \"Use when: needed\"\nlicense: MIT\n"
              "allowed-tools: Read Bash\nmetadata:\n  a: x y\n  b: 1\n  c: \"@z\"\n"
              "  mivora-source: repository\n---\n# Demo\n");
    skill.metadata.clear();
    skill.license.reset();
    skill.allowed_tools.reset();
    skill.compatibility = "";
    EXPECT_EQ(render_skill_text(skill),
              "---\nname: demo\ndescription: \"Use when: needed\"\ncompatibility: \"\"\n---\n# Demo\n");
}

// Texts that bare would read back as something else (or not at all) are
// quoted when rendered, so an installed skill always loads with the same values.
class DocumentRoundTrip : public testing::TestWithParam<std::string> {};

// The same text serves as description, license, and a metadata key and value; the "after" entry
// shows the lines that follow were not swallowed or broken.
TEST_P(DocumentRoundTrip, ReadsBackWhatWasRendered) {
    Skill skill = valid_skill();
    skill.description = GetParam();
    skill.license = GetParam();
    skill.metadata = {{GetParam(), GetParam()}, {"after", "kept"}};
    skill.body = "body";
    auto parsed = parse_skill_text(render_skill_text(skill));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message() << "\n" << render_skill_text(skill);
    EXPECT_EQ(parsed->description, GetParam());
    EXPECT_EQ(parsed->license, GetParam());
    EXPECT_EQ(parsed->metadata, skill.metadata);
    EXPECT_EQ(parsed->body, "body");
}

// The texts start with YAML indicators, look like null or booleans, hold line breaks, tabs or
// control bytes, or look like a key: value line.
INSTANTIATE_TEST_SUITE_P(Cases, DocumentRoundTrip,
                         testing::Values("plain", "[WIP] tool", "{x}", "*bold*", "&anchor", "!tag",
                                         "| pipe", "> fold", "'quoted'", "%percent", "`tick`",
                                         "- item", "-", "? q", "~", "null", "a #b", "x\ny",
                                         "name: evil", "  padded ", "@at", "tab\there", "1.50",
                                         "true", "Use when:", "key:\tvalue", "True", "FALSE",
                                         "bell\x07", "del\x7f", ":lead", "?lead"));

// Values that cannot be written so that they read back are refused before
// anything reaches the disk; the rest come back unchanged.
TEST(DocumentRender, CheckedRenderingRefusesWhatCannotReadBack) {
    // A trailing colon and a colon followed by a tab survive rendering and parsing.
    Skill skill = valid_skill();
    skill.description = "Reviews pull requests. Use when:";
    skill.metadata = {{"note", "a:\tb"}};
    auto text = render_checked_skill_text(skill, {{"mivora-source", "unknown"}});
    ASSERT_TRUE(text.has_value()) << text.error().message();
    auto parsed = parse_skill_text(*text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->description, skill.description);
    EXPECT_EQ(parsed->metadata.at("note"), "a:\tb");

    // The explicit length keeps the embedded NUL, which the reader refuses, so the checked render
    // fails with the reader's message behind its own prefix.
    skill.description = std::string("d\0efgh", 6);
    auto refused = render_checked_skill_text(skill);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "skill document would not read back: invalid YAML frontmatter: NUL characters are "
              "not allowed");
}

// A newline in a key must not start a new top-level line: name stays demo and the key comes back
// intact.
TEST(DocumentRender, MetadataKeyCannotInjectTopLevelKeys) {
    Skill skill = valid_skill();
    skill.metadata = {{"x\nname", "evil"}};
    auto parsed = parse_skill_text(render_skill_text(skill));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->name, "demo");
    EXPECT_EQ(parsed->metadata, skill.metadata);
}

// Hostile documents must end quickly with a clear error or load.
class DocumentHostile : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// Each level from l1 to l30 is a list of ten aliases to the level below, so a full expansion would
// hold 10^30 copies. Metadata also aliases the bomb and itself, which leaves k as its only scalar
// entry.
std::string billion_laughs() {
    std::string text = "name: a\ndescription: d\nl0: &l0 lol\n";
    for (int level = 1; level <= 30; ++level) {
        text += "l" + std::to_string(level) + ": &l" + std::to_string(level) + " [";
        for (int i = 0; i < 10; ++i) text += (i ? ", *l" : "*l") + std::to_string(level - 1);
        text += "]\n";
    }
    text += "metadata: &m\n  bomb: *l30\n  self: *m\n  k: v\n";
    return text;
}

// The load must finish within five seconds with metadata holding just k, which requires that
// aliases are not expanded.
TEST(DocumentHostile, AliasesAreNotExpanded) {
    auto started = std::chrono::steady_clock::now();
    auto parsed = parse_skill_text(doc(billion_laughs()));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->metadata, (Meta{{"k", "v"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// A sequence license counts as absent, and a metadata value that refers to its own mapping is
// non-scalar, so metadata ends up empty.
TEST(DocumentHostile, SelfReferencingCollectionLoads) {
    auto parsed = parse_skill_text(doc("name: a\ndescription: d\nlicense: &x [*x]\nmetadata: &m {a: *m}"));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_FALSE(parsed->license.has_value());
    EXPECT_TRUE(parsed->metadata.empty());
}

struct DepthCase {
    std::string label, frontmatter;
    bool refused;
};

class DocumentDepth : public testing::TestWithParam<DepthCase> {};

// Nesting past 64 levels fails with this single message, checked before reading, so very deep
// input returns quickly.
TEST_P(DocumentDepth, RefusesDeepNestingBeforeReading) {
    auto parsed = parse_skill_text(doc(GetParam().frontmatter));
    if (GetParam().refused) {
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().message(),
                  "invalid YAML frontmatter: nesting deeper than 64 levels is not supported");
    } else {
        EXPECT_TRUE(parsed.has_value()) << parsed.error().message();
    }
}

// Returns x with depth nested k mappings, each indented one space deeper: depth 3 gives "x:", "
// k:", "  k:", "   k: v".
std::string nested_blocks(int depth) {
    std::string text = "name: a\ndescription: d\nx:\n";
    for (int i = 1; i < depth; ++i) text += std::string(i, ' ') + "k:\n";
    return text + std::string(depth, ' ') + "k: v";
}

// Flow brackets, brackets spread over lines, compact "- " sequences and block indentation all
// count toward the limit. An apostrophe inside plain text does not open a quote that would hide
// later brackets. Brackets inside quoted text, block scalars or plain scalars are not counted, and
// 20 levels pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentDepth,
    testing::Values(
        DepthCase{"flow_100000", "name: a\ndescription: d\nx: " + std::string(100000, '['), true},
        DepthCase{"flow_spread_over_lines",
                  "name: a\ndescription: d\nx:\n" + repeat("  [\n", 5000), true},
        DepthCase{"compact_sequences", "name: a\ndescription: d\nx:\n  " + repeat("- ", 10000) + "v",
                  true},
        DepthCase{"block_mappings", nested_blocks(2000), true},
        DepthCase{"behind_an_apostrophe_in_plain_text",
                  "name: a\ndescription: x\n  'y\nz: " + std::string(5000, '[') + "\n" +
                      nested_blocks(100),
                  true},
        DepthCase{"moderate_nesting", nested_blocks(20) + "\ny: " + repeat("[", 20) + repeat("]", 20),
                  false},
        DepthCase{"brackets_inside_text",
                  "name: a\ndescription: \"" + repeat("[", 500) + "\"\nlicense: '" + repeat("{", 500) +
                      "'\ncompatibility: |\n  " + repeat("[", 500) + "\n  - " + repeat("- ", 200) +
                      "\nallowed-tools: a" + repeat("[", 500),
                  false}),
    [](const auto& info) { return info.param.label; });

// A 20 MiB description loads whole, while 64 KiB of binary frontmatter must fail with either a
// reader error or the mapping error.
TEST(DocumentHostile, HugeAndBinaryDocumentsEndWithAnError) {
    std::string huge = doc("name: a\ndescription: " + std::string(20 * 1024 * 1024, 'x'), "body");
    auto parsed = parse_skill_text(huge);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->description.size(), 20u * 1024 * 1024);

    std::string binary = "---\n";
    for (int i = 0; i < 65536; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    binary += "\n---\n";
    auto garbage = parse_skill_text(binary);
    ASSERT_FALSE(garbage.has_value());
    EXPECT_TRUE(garbage.error().message().starts_with("invalid YAML frontmatter: ") ||
                garbage.error().message() == "frontmatter must be a mapping")
        << garbage.error().message();
}

// The reader would turn a raw NUL into another character and an escaped one
// into a value cut short downstream: both are refused, never changed.
TEST(DocumentHostile, NulInFrontmatterIsRefused) {
    for (const std::string& frontmatter :
         {std::string("name: a\ndescription: d\0efgh", 27),
          std::string("name: a\ndescription: \"d\\0e\""),
          std::string("name: a\ndescription: d\nmetadata:\n  k: \"\\u0000\"")}) {
        auto parsed = parse_skill_text(doc(frontmatter));
        ASSERT_FALSE(parsed.has_value()) << frontmatter;
        EXPECT_EQ(parsed.error().message(),
                  "invalid YAML frontmatter: NUL characters are not allowed");
    }
}

// 100000 extra top-level keys must still load, and within 20 seconds.
TEST(DocumentHostile, ManyKeysLoadInReasonableTime) {
    std::string text = "name: a\ndescription: d\n";
    for (int i = 0; i < 100000; ++i) text += "k" + std::to_string(i) + ": v\n";
    auto started = std::chrono::steady_clock::now();
    auto parsed = parse_skill_text(doc(text));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace mivora::skill
