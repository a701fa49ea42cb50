/*
 * Checks load_skill_bundle, which turns a SKILL.md text and a resource list into a bundle or
 * returns one BundleError. The table fixes the order of checks: UTF-8 first, then frontmatter
 * shape, then required fields and their limits, then resource paths in list order. Each error
 * carries a code, a message, a path and an optional field name. The last test checks what a
 * successful load keeps.
 */
#include "core/skill/bundle.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mivora::skill {

// Readable failures for the tables below.
void PrintTo(const BundleError& error, std::ostream* out) {
    *out << error.code << " | " << error.message << " | " << error.path << " | "
         << error.field.value_or("(none)");
}

namespace {

using ::testing::IsEmpty;

// Builds a document with name and description lines, then optional extra frontmatter lines, then a
// fixed body.
std::string document(std::string_view name, std::string_view description,
                     std::string_view extra = "") {
    return fmt::format("---\nname: {}\ndescription: {}\n{}---\nBody\n", name, description, extra);
}

struct BundleCase {
    const char* label;
    std::string document;
    std::vector<Resource> resources;
    BundleError error;
};

// Prints only the label, so a failure names the case instead of dumping raw document bytes.
void PrintTo(const BundleCase& c, std::ostream* out) { *out << c.label; }

class BundleErrorTest : public ::testing::TestWithParam<BundleCase> {};

// Expects the load to fail and compares the whole first error, code, message, path and field
// together.
TEST_P(BundleErrorTest, ReportsTheFirstFailedCheck) {
    auto loaded = load_skill_bundle(GetParam().document, GetParam().resources);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), GetParam().error);
}

// Builds a resource with the given path and fixed other fields; only the path matters to the
// checks below.
Resource file(std::string path) { return Resource{std::move(path), "script", "x"}; }

const std::string kValid = document("demo", "Does things");

// Path checks refuse upward, absolute, backslash, colon and doubled-slash paths, and a path equal
// to the document name ignoring case. Duplicates are also found ignoring case and are reported at
// the later entry: scripts/A.sh then scripts/a.sh reports scripts/a.sh. Field errors carry the
// field name; path errors carry the resource path and no field.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleErrorTest,
    ::testing::Values(
        BundleCase{"NotUtf8", "\xff\xfe", {},
                   {"invalid_utf8",
                    "SKILL.md must be valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0",
                    "SKILL.md", std::nullopt}},
        BundleCase{"NoFrontmatter", "just text", {},
                   {"invalid_frontmatter", "missing YAML frontmatter", "SKILL.md", std::nullopt}},
        BundleCase{"Unterminated", "---\nname: demo\n", {},
                   {"invalid_frontmatter", "unterminated YAML frontmatter", "SKILL.md",
                    std::nullopt}},
        BundleCase{"NotAMapping", "---\n- a\n- b\n---\n", {},
                   {"invalid_frontmatter", "frontmatter must be a mapping", "SKILL.md",
                    std::nullopt}},
        BundleCase{"NameMissing", "---\ndescription: d\n---\n", {},
                   {"invalid_field", "name must be a string", "SKILL.md", "name"}},
        BundleCase{"DescriptionAList", "---\nname: demo\ndescription: [a]\n---\n", {},
                   {"invalid_field", "description must be a string", "SKILL.md", "description"}},
        BundleCase{"BadName", document("Bad_Name", "d"), {},
                   {"invalid_field",
                    "invalid skill name \"Bad_Name\": use 1-64 lowercase letters, numbers, and "
                    "single hyphens",
                    "SKILL.md", "name"}},
        BundleCase{"LongDescription", document("demo", std::string(1025, 'd')), {},
                   {"invalid_field", "skill description must contain 1-1024 characters",
                    "SKILL.md", "description"}},
        BundleCase{"EmptyCompatibility", document("demo", "d", "compatibility: ''\n"), {},
                   {"invalid_field",
                    "skill compatibility must contain 1-500 characters when provided", "SKILL.md",
                    "compatibility"}},
        BundleCase{"UpwardPath", kValid, {file("../x")},
                   {"invalid_resource_path", "invalid relative resource path: ../x", "../x",
                    std::nullopt}},
        BundleCase{"AbsolutePath", kValid, {file("ok.txt"), file("/x")},
                   {"invalid_resource_path", "invalid relative resource path: /x", "/x",
                    std::nullopt}},
        BundleCase{"Backslash", kValid, {file("a\\b")},
                   {"invalid_resource_path", "invalid relative resource path: a\\b", "a\\b",
                    std::nullopt}},
        BundleCase{"Colon", kValid, {file("c:d")},
                   {"invalid_resource_path", "invalid relative resource path: c:d", "c:d",
                    std::nullopt}},
        BundleCase{"DoubledSlash", kValid, {file("a//b")},
                   {"invalid_resource_path", "invalid relative resource path: a//b", "a//b",
                    std::nullopt}},
        BundleCase{"TheDocumentItself", kValid, {file("Skill.md")},
                   {"invalid_resource_path", "invalid relative resource path: Skill.md",
                    "Skill.md", std::nullopt}},
        BundleCase{"CaseDuplicate", kValid, {file("scripts/A.sh"), file("scripts/a.sh")},
                   {"duplicate_resource_path", "duplicate resource path: scripts/a.sh",
                    "scripts/a.sh", std::nullopt}},
        // A bad path later in the list does not hide a duplicate earlier on.
        BundleCase{"DuplicateBeforeBadPath", kValid, {file("a"), file("A"), file("../x")},
                   {"duplicate_resource_path", "duplicate resource path: A", "A", std::nullopt}},
        // The field checks come before any resource check.
        BundleCase{"FieldBeforeResources", document("demo", "''"), {file("../x")},
                   {"invalid_field", "skill description must contain 1-1024 characters",
                    "SKILL.md", "description"}}),
    [](const auto& info) { return std::string(info.param.label); });

// A successful load keeps the resources in the given order, the unchanged text as raw, no path,
// source "unknown", and the frontmatter metadata. Metadata naming skillsmp as its source does not
// stop this load, while parse_skill_text refuses it.
TEST(LoadSkillBundle, KeepsResourcesAsGivenAndTheDocumentAsRaw) {
    const std::string text =
        document("demo", "Does things", "metadata:\n  mivora-source: skillsmp\n");
    std::vector<Resource> resources{{"z.txt", "asset", "z"}, {"scripts/a.sh", "other", "a"}};
    auto loaded = load_skill_bundle(text, resources);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(loaded->resources, resources);
    EXPECT_EQ(loaded->raw, text);
    EXPECT_EQ(loaded->name, "demo");
    EXPECT_EQ(loaded->path, std::nullopt);
    EXPECT_EQ(loaded->source, "unknown");
    EXPECT_EQ(loaded->metadata.at("mivora-source"), "skillsmp");
    EXPECT_THAT(loaded->resource_warnings, IsEmpty());
}

}  // namespace
}  // namespace mivora::skill
