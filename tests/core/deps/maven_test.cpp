/*
 * Tests Maven pom.xml reading and skill discovery. read_pom_dependencies returns the project's
 * direct dependencies, plus warnings for entries it skips or rejects. discover_maven_skills maps
 * each kept dependency to a jar path under a local repository and warns when the jar is missing.
 * coordinates renders dependencies as group:artifact:version:scope strings. The tests cover
 * property substitution, coordinate rules, malformed documents and entity handling.
 */
#include "core/deps/maven.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "support/temp_dir.hpp"

namespace mivora::deps {
namespace {

using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds one <dependency> element. extra is placed after the version, so scopes and exclusions can
// be added.
std::string dep(std::string_view group, std::string_view artifact, std::string_view version,
                std::string_view extra = "") {
    return fmt::format("<dependency><groupId>{}</groupId><artifactId>{}</artifactId>"
                       "<version>{}</version>{}</dependency>",
                       group, artifact, version, extra);
}

// A missing version or scope prints as '-'. For example, a dependency with an empty scope element
// becomes a.b:excl:3:-.
std::vector<std::string> coordinates(const PomDependencies& read) {
    std::vector<std::string> out;
    for (const auto& d : read.dependencies) {
        out.push_back(fmt::format("{}:{}:{}:{}", d.group_id, d.artifact_id, d.version.value_or("-"),
                                  d.scope.value_or("-")));
    }
    return out;
}

TEST(PomTest, ReadsOnlyTheProjectsOwnDependencies) {
    // Managed, plugin and profile dependency lists are all present but must be ignored; only the
    // project's own <dependencies> count.
    const std::string text =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<project><properties><early.v> 1.0 </early.v>"
        "<empty> </empty></properties>"
        "<dependencyManagement><dependencies>" + dep("m.g", "managed", "1") +
        "</dependencies></dependencyManagement>"
        "<build><plugins><plugin><dependencies>" + dep("p.g", "plugin-dep", "1") +
        "</dependencies></plugin></plugins></build>"
        "<profiles><profile><properties><late.v>2</late.v></properties><dependencies>" +
        dep("pr.g", "profiled", "1") + "</dependencies></profile></profiles>"
        "<dependencies>" + dep("a.b", "early", "${early.v}", "<scope> test </scope>") +
        dep("a.b", "late", "${late.v}") + dep("a.b", "empty", "${empty}") +
        dep("a.b", "excl", "3",
            "<exclusions><exclusion><groupId>x.y</groupId><artifactId>gone</artifactId>"
            "</exclusion></exclusions><scope></scope>") +
        "<dependency><groupId>a.b</groupId><artifactId>nover</artifactId></dependency>"
        "<dependency><artifactId>nogroup</artifactId><version>1</version></dependency>"
        "</dependencies><properties><late.v>2</late.v></properties></project>";
    auto read = read_pom_dependencies(text);
    ASSERT_TRUE(read) << read.error().message();
    // Only early and excl are kept. ${early.v} resolves to 1.0 with its spaces trimmed, and the
    // scope " test " becomes test. late.v is set only inside a profile and in a properties block
    // after </dependencies>, and neither is used. ${empty} holds only whitespace.
    EXPECT_THAT(coordinates(*read), ElementsAre("a.b:early:1.0:test", "a.b:excl:3:-"));
    // Warnings follow document order. The entry without a groupId gets the generic malformed
    // message instead of a coordinate.
    EXPECT_THAT(read->warnings,
                ElementsAre("skipping Maven dependency a.b:late: could not resolve version ${late.v}",
                            "skipping Maven dependency a.b:empty: could not resolve version ${empty}",
                            "skipping Maven dependency a.b:nover: missing version",
                            "skipping malformed Maven dependency entry"));
}

struct UnsafeCase {
    // group, artifact and version go into a single dependency; reason is the one rejection message
    // expected.
    std::string group, artifact, version, reason;
};

class UnsafeCoordinateTest : public ::testing::TestWithParam<UnsafeCase> {};

// A coordinate that breaks several rules still yields one warning, naming the first failed check.
// For com..evil, the ".." check wins over the empty segment it also contains.
TEST_P(UnsafeCoordinateTest, RejectsWithTheFirstReason) {
    const UnsafeCase& c = GetParam();
    auto read = read_pom_dependencies("<project><dependencies>" + dep(c.group, c.artifact, c.version) +
                                      "</dependencies></project>");
    ASSERT_TRUE(read);
    EXPECT_THAT(read->dependencies, IsEmpty());
    EXPECT_THAT(read->warnings,
                ElementsAre(fmt::format("rejecting unsafe Maven dependency {}:{}:{}: {}", c.group,
                                        c.artifact, c.version, c.reason)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeCoordinateTest,
    ::testing::Values(UnsafeCase{"com..evil", "a", "1", "groupId must not contain \"..\""},
                      UnsafeCase{"com.example.", "a", "1", "groupId must not contain empty segments"},
                      UnsafeCase{"com/evil", "a", "1", "groupId must not contain path separators"},
                      UnsafeCase{".com", "a", "1", "groupId must not start with \".\""},
                      UnsafeCase{"com", "a:b", "1", "artifactId must not contain \":\""},
                      UnsafeCase{"com", "a\\b", "1", "artifactId must not contain path separators"},
                      UnsafeCase{"com", "a", "..", "version must not contain \"..\""},
                      UnsafeCase{"com", "a", "1.", "version must not contain empty segments"},
                      UnsafeCase{"com", ".a", "1", "artifactId must not start with \".\""}));

TEST(PomTest, MalformedAndForeignDocuments) {
    // A mismatched closing tag fails the read with a malformed error that reports a position. A
    // document ending inside open elements also fails as malformed.
    auto broken = read_pom_dependencies("<project><dependencies></project>");
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().message(), StartsWith("malformed pom.xml at position "));
    auto unclosed = read_pom_dependencies("<project><dependencies>");
    ASSERT_FALSE(unclosed);
    EXPECT_THAT(unclosed.error().message(), StartsWith("malformed pom.xml"));

    // A root element other than project reads without error but yields neither dependencies nor
    // warnings.
    auto foreign = read_pom_dependencies("<settings><dependencies>" + dep("a", "b", "1") +
                                         "</dependencies></settings>");
    ASSERT_TRUE(foreign);
    EXPECT_THAT(foreign->dependencies, IsEmpty());
    EXPECT_THAT(foreign->warnings, IsEmpty());
}

TEST(PomTest, EntitiesAreNeitherFetchedNorExpandedWithoutBound) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE project [\n<!ENTITY l0 \"lol\">\n";
    // Each entity l1 to l12 repeats the one before it ten times, so &l12; would expand to 10^12
    // copies of "lol". The read must fail as malformed rather than expand it.
    for (int i = 1; i <= 12; ++i) {
        laughs += fmt::format("<!ENTITY l{} \"&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};&l{};\">\n",
                              i, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1, i - 1);
    }
    laughs += "]>\n<project><properties><v>&l12;</v></properties></project>";
    auto bomb = read_pom_dependencies(laughs);
    ASSERT_FALSE(bomb);
    EXPECT_THAT(bomb.error().message(), StartsWith("malformed pom.xml at position "));

    TempDir dir;
    put_file(dir / "secret", "1.0");
    // The external entity points at a real file holding 1.0. The read may fail or succeed, but no
    // kept dependency may take that content as its version.
    auto external = read_pom_dependencies(
        "<!DOCTYPE project [<!ENTITY v SYSTEM \"file://" + dir.path() + "/secret\">]>"
        "<project><dependencies>" + dep("a.b", "c", "&v;") + "</dependencies></project>");
    if (external) {
        for (const auto& d : external->dependencies) EXPECT_NE(d.version, "1.0");
    }
}

TEST(MavenDiscoveryTest, ScopesAndMissingJars) {
    TempDir dir;
    put_file(dir / "pom.xml",
             "<project><dependencies>" + dep("g.h", "plain", "1") +
                 dep("g.h", "prov", "1", "<scope>provided</scope>") +
                 dep("g.h", "imp", "1", "<scope>import</scope>") +
                 dep("g.h", "sys", "1", "<scope>system</scope>") + "</dependencies></project>");
    fs::NativeFileSystem fs;
    MavenSource source{dir / "pom.xml", dir / "repo"};
    auto found = discover_maven_skills(fs, source);
    ASSERT_TRUE(found);
    // With the default flags, only plain (no scope) is looked up, and provided, import and system
    // are skipped. The expected path turns the group's dots into directories, then adds artifact,
    // version and artifact-version.jar: repo/g/h/plain/1/plain-1.jar.
    EXPECT_THAT(found->warnings, ElementsAre("Maven artifact not found: g.h:plain:1 (expected at " +
                                             dir.path() + "/repo/g/h/plain/1/plain-1.jar)"));
    // Flipping the flags swaps the set: provided and system are looked up in document order, plain
    // is not, and import still is not.
    source.include_provided_scope = true;
    source.include_system_scope = true;
    source.include_compile_scope = false;
    found = discover_maven_skills(fs, source);
    EXPECT_EQ(found->warnings.size(), 2u);
    EXPECT_THAT(found->warnings[0], HasSubstr("g.h:prov:1"));
    EXPECT_THAT(found->warnings[1], HasSubstr("g.h:sys:1"));

    // A pom path that does not exist gives success with no warnings.
    EXPECT_THAT(discover_maven_skills(fs, MavenSource{dir / "none.xml", dir / "repo"})->warnings,
                IsEmpty());
}

}  // namespace
}  // namespace mivora::deps
