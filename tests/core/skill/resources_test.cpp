/*
 * Checks how a skill's bundled resources are found, classified, bounded and read. It covers
 * resource_kind and validate_resource_path as pure functions. The walk of load_skill_directory is
 * tested for byte-order sorting, the choice of the SKILL.md document, link following, loop
 * detection through directory identities, depth, entry and byte bounds, and which failures become
 * warnings and which fail the skill. load_skill_file, load_skill_text, provenance and the lookup
 * helpers are checked after that. Subclasses of NativeFileSystem override a single method each to
 * act like a host without identities, with odd names, or with refused reads.
 */
#include "core/skill/resources.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"
#include "support/temp_dir.hpp"

namespace mivora::skill {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::put_file;
using mivora::testing::running_as_root;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Same minimal document as the installed tests: valid frontmatter with the given name and a
// one-line body.
std::string document(std::string_view name) {
    return fmt::format("---\nname: {}\ndescription: Does things\n---\nBody\n", name);
}

// Relative paths in the order the skill holds its resources.
std::vector<std::string> paths_of(const Skill& skill) {
    std::vector<std::string> paths;
    for (const Resource& resource : skill.resources) paths.push_back(resource.relative_path);
    return paths;
}

// Kinds in the same order, so they line up with paths_of.
std::vector<std::string> kinds_of(const Skill& skill) {
    std::vector<std::string> kinds;
    for (const Resource& resource : skill.resources) kinds.push_back(resource.kind);
    return kinds;
}

// The native file system as a host would offer it: no directory identities.
class AnonymousFileSystem : public fs::NativeFileSystem {
public:
    // With no identity for any path, the walk cannot tell that a directory was seen before; only
    // the depth and entry bounds can stop a loop.
    Result<std::optional<fs::FileIdentity>> identity(const std::string&) override {
        return std::nullopt;
    }
};

struct KindCase {
    const char* path;
    const char* kind;
};

class ResourceKindTest : public ::testing::TestWithParam<KindCase> {};

// Only an exact, case-sensitive first component counts, and it must have something below it.
// "Scripts/run.sh", "scriptsx/run.sh" and a bare "scripts" all give "other".
TEST_P(ResourceKindTest, ComesFromTheFirstComponent) {
    EXPECT_EQ(resource_kind(GetParam().path), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceKindTest,
                         ::testing::Values(KindCase{"scripts/run.sh", "script"},
                                           KindCase{"scripts/a/b.py", "script"},
                                           KindCase{"references/a.md", "reference"},
                                           KindCase{"assets/logo.png", "asset"},
                                           KindCase{"Scripts/run.sh", "other"},
                                           KindCase{"scripts", "other"},
                                           KindCase{"notes.txt", "other"},
                                           KindCase{"scriptsx/run.sh", "other"}));

struct PathCase {
    const char* path;
    bool valid;
};

class ValidateResourcePathTest : public ::testing::TestWithParam<PathCase> {};

// Rejected paths fail with the fixed prefix followed by the path as given.
TEST_P(ValidateResourcePathTest, AcceptsOnlyPlainRelativePaths) {
    auto checked = validate_resource_path(GetParam().path);
    EXPECT_EQ(checked.has_value(), GetParam().valid);
    if (!checked) {
        EXPECT_EQ(checked.error().message(),
                  std::string("invalid relative resource path: ") + GetParam().path);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateResourcePathTest,
    ::testing::Values(PathCase{"scripts/run.sh", true}, PathCase{"a", true},
                      PathCase{"scripts/SKILL.md", true}, PathCase{".hidden/x", true},
                      PathCase{"", false}, PathCase{"/x", false}, PathCase{"../x", false},
                      PathCase{"a/../b", false}, PathCase{"./a", false}, PathCase{"a/.", false},
                      PathCase{"a\\b", false}, PathCase{"c:d", false}, PathCase{"a//b", false},
                      PathCase{"a/", false}, PathCase{"SKILL.md", false},
                      PathCase{"Skill.md", false}, PathCase{"skill.MD", false}));

// The skill directory is dir/demo and exists only after the first put.
class SkillDirectoryTest : public ::testing::Test {
protected:
    std::string skill_dir() const { return dir / "demo"; }
    void put(std::string_view relative, std::string_view content) {
        put_file(skill_dir() + "/" + std::string(relative), content);
    }
    // Loads with the default options, which read every resource's contents.
    Result<Skill> load() { return load_skill_directory(fs, skill_dir()); }

    TempDir dir;
    fs::NativeFileSystem fs;
};

// Resources come back sorted by byte order. Upper-case letters sort first, so "scripts/SKILL.md"
// precedes "scripts/run.sh". The top-level document is left out, an empty directory adds nothing,
// and binary content keeps its zero byte.
TEST_F(SkillDirectoryTest, ClassifiesAndOrdersResourcesWithoutTheDocument) {
    put("SKILL.md", document("demo"));
    put("scripts/run.sh", "#!/bin/sh\n");
    put("references/a.md", "# A\n");
    put("assets/logo.png", std::string("\x89PNG\0", 5));
    put("notes.txt", "n");
    put("scripts/SKILL.md", "nested");
    stdfs::create_directory(skill_dir() + "/empty");
    auto skill = load();
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_EQ(skill->path, skill_dir());
    EXPECT_THAT(paths_of(*skill), ElementsAre("assets/logo.png", "notes.txt", "references/a.md",
                                              "scripts/SKILL.md", "scripts/run.sh"));
    EXPECT_THAT(kinds_of(*skill), ElementsAre("asset", "other", "reference", "script", "script"));
    EXPECT_EQ(skill->resources[0].raw, std::string("\x89PNG\0", 5));
    EXPECT_THAT(skill->resource_warnings, IsEmpty());
}

// "SKILL.md" sorts before "skill.md" by bytes, so the upper-case file is the document. The other
// file is then neither the document nor a resource.
TEST_F(SkillDirectoryTest, TheFirstDocumentInByteOrderWinsAndTheOtherIsNoResource) {
    put("SKILL.md", document("upper"));
    put("skill.md", document("lower"));
    auto skill = load();
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_EQ(skill->name, "upper");
    EXPECT_THAT(skill->resources, IsEmpty());

    // With the upper-case file gone, the lower-case one is chosen instead.
    stdfs::remove(skill_dir() + "/SKILL.md");
    skill = load();
    ASSERT_TRUE(skill.has_value());
    EXPECT_EQ(skill->name, "lower");
}

// A directory named SKILL.md cannot be the document, so the search goes on to Skill.md, and the
// directory's file becomes an ordinary resource.
TEST_F(SkillDirectoryTest, ADirectoryNamedLikeTheDocumentIsPassedOver) {
    put("SKILL.md/inner", "x");
    put("Skill.md", document("demo"));
    auto skill = load();
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_THAT(paths_of(*skill), ElementsAre("SKILL.md/inner"));
}

// A missing directory, a directory without any document, and a path that is a regular file all
// give the same not-found error.
TEST_F(SkillDirectoryTest, MissingDirectoryOrDocumentIsNotFound) {
    EXPECT_EQ(load().error().message(), "entity not found");
    put("README.md", "x");
    EXPECT_EQ(load().error().message(), "entity not found");
    put_file(dir / "file", "x");
    EXPECT_EQ(load_skill_directory(fs, dir / "file").error().message(), "entity not found");
}

// The error names the document's path and adds the decoder's own message with the byte index.
TEST_F(SkillDirectoryTest, ADocumentThatIsNotUtf8NamesItsPath) {
    put("SKILL.md", "---\nname: demo\ndescription: \xff\n---\n");
    EXPECT_EQ(load().error().message(),
              "invalid UTF-8 in " + skill_dir() +
                  "/SKILL.md: invalid utf-8 sequence of 1 bytes from index 28");
}

// A directory link contributes its target's files under the link's name, and a file link is read
// through to its target's content.
TEST_F(SkillDirectoryTest, FollowsLinksToFilesAndDirectories) {
    put("SKILL.md", document("demo"));
    put_file(dir / "shared/common.md", "shared");
    put_file(dir / "tool.sh", "tool");
    stdfs::create_directory_symlink(dir / "shared", skill_dir() + "/references");
    stdfs::create_directory(skill_dir() + "/scripts");
    stdfs::create_symlink(dir / "tool.sh", skill_dir() + "/scripts/tool.sh");
    auto skill = load();
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("references/common.md", "scripts/tool.sh"));
    EXPECT_EQ(skill->resources[1].raw, "tool");
}

constexpr const char* kLoopWarning = "skipped directory that loops back into its own tree";

// The link "." at the top and ".." inside scripts both lead back into the skill. Each is skipped
// with one warning naming the link, and the real files still load.
TEST_F(SkillDirectoryTest, ALinkBackUpTheTreeIsSkippedWithOneWarning) {
    put("SKILL.md", document("demo"));
    put("scripts/run.sh", "run");
    put("z.txt", "z");
    stdfs::create_directory_symlink(".", skill_dir() + "/loop");
    stdfs::create_directory_symlink("..", skill_dir() + "/scripts/up");
    auto skill = load();
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("scripts/run.sh", "z.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre(skill_dir() + "/loop: " + kLoopWarning,
                            skill_dir() + "/scripts/up: " + kLoopWarning));
}

TEST_F(SkillDirectoryTest, WithoutIdentitiesALoopStopsAtTheDepthBound) {
    put("SKILL.md", document("demo"));
    put("a.txt", "a");
    stdfs::create_directory_symlink(".", skill_dir() + "/loop");
    AnonymousFileSystem anonymous;
    auto skill = load_skill_directory(anonymous, skill_dir());
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    // a.txt at the top, then loop/.../{SKILL.md,a.txt} once per level allowed.
    ASSERT_EQ(skill->resources.size(), 2 * static_cast<std::size_t>(kMaxResourceDepth) + 1);
    EXPECT_EQ(skill->resources.front().relative_path, "a.txt");
    ASSERT_EQ(skill->resource_warnings.size(), 1u);
    EXPECT_THAT(skill->resource_warnings[0],
                HasSubstr("skipped directory nested more than 32 levels deep"));
}

// PathsOnly lists paths and kinds without opening any file, so every raw value stays empty.
TEST_F(SkillDirectoryTest, AListingFindsPathsAndKindsWithoutReadingAByte) {
    put("SKILL.md", document("demo"));
    put("scripts/run.sh", "#!/bin/sh\n");
    // A pipe blocks whoever opens it to read: only a walk that never opens
    // its files gets past it.
    ASSERT_EQ(::mkfifo((skill_dir() + "/pipe").c_str(), 0600), 0);
    auto skill = load_skill_directory(fs, skill_dir(), {}, ResourceContents::PathsOnly);
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_THAT(paths_of(*skill), ElementsAre("pipe", "scripts/run.sh"));
    EXPECT_THAT(kinds_of(*skill), ElementsAre("other", "script"));
    EXPECT_EQ(skill->resources[1].raw, "");
    EXPECT_THAT(skill->resource_warnings, IsEmpty());
}

// Eight links per level to the level below: no loop, but 8^depth paths.
void make_link_lattice(const std::string& root, int depth) {
    for (int level = 0; level < depth; ++level) {
        const std::string directory = fmt::format("{}/l{}", root, level);
        stdfs::create_directories(directory);
        for (char name = 'a'; name < 'i'; ++name) {
            stdfs::create_directory_symlink(fmt::format("../l{}", level + 1),
                                            fmt::format("{}/{}", directory, name));
        }
    }
    put_file(fmt::format("{}/l{}/f.txt", root, depth), "f");
}

// The error a skill gets once its walk or its resource list passes the entry bound.
constexpr const char* kTooManyEntries = "skill resources exceed maximum 100000 entries";

TEST_F(SkillDirectoryTest, ALatticeOfLinksEndsAtTheEntryBound) {
    put("SKILL.md", document("demo"));
    make_link_lattice(dir.path(), 8);
    // The lattice lies outside the skill and is reached only through the "data" link.
    stdfs::create_directory_symlink(dir / "l0", skill_dir() + "/data");
    auto skill = load();
    ASSERT_FALSE(skill.has_value());
    EXPECT_EQ(skill.error().message(), kTooManyEntries);
}

// Six links to "." make every level branch six ways. With no identities, the count of entries
// grows as powers of six; 6^7 = 279,936 already passes 100,000, long before the depth bound.
TEST_F(SkillDirectoryTest, LinksToItselfEndWhereIdentitiesAreUnknown) {
    put("SKILL.md", document("demo"));
    for (const char* name : {"u", "v", "w", "x", "y", "z"}) {
        stdfs::create_directory_symlink(".", skill_dir() + "/" + name);
    }
    AnonymousFileSystem anonymous;
    auto skill = load_skill_directory(anonymous, skill_dir());
    ASSERT_FALSE(skill.has_value());
    EXPECT_EQ(skill.error().message(), kTooManyEntries);
}

// Each file is exactly the read limit in size, and sparse files take no real disk space. With a
// limit of 104,857,600 bytes, five files total 524,288,000, the byte bound itself. PathsOnly means
// sizes come from metadata, not reads.
TEST_F(SkillDirectoryTest, ResourcesBeyondTheByteBoundFailTheSkill) {
    put("SKILL.md", document("demo"));
    // Sparse files of the largest size a resource may have: five fit, six do not.
    for (int i = 0; i < 6; ++i) {
        const std::string path = fmt::format("{}/part{}.bin", skill_dir(), i);
        put_file(path, "");
        stdfs::resize_file(path, fs::kDefaultReadLimit);
        // Checked after the fifth file, while the total still equals the bound.
        if (i == 4) {
            auto fits = load_skill_directory(fs, skill_dir(), {}, ResourceContents::PathsOnly);
            ASSERT_TRUE(fits.has_value()) << fits.error().message();
            EXPECT_EQ(fits->resources.size(), 5u);
        }
    }
    auto skill = load_skill_directory(fs, skill_dir(), {}, ResourceContents::PathsOnly);
    ASSERT_FALSE(skill.has_value());
    EXPECT_EQ(skill.error().message(), "skill resources exceed maximum 524288000 bytes");
}

// Builds a record with one entry more than kMaxResourceEntries, since the loop runs through the
// bound inclusive.
TEST(ResourceBounds, InstallingRefusesARecordBeyondThem) {
    TempDir dir;
    fs::NativeFileSystem fs;
    Skill skill;
    skill.name = "demo";
    skill.description = "Does things";
    for (std::uint64_t i = 0; i <= kMaxResourceEntries; ++i) {
        skill.resources.push_back(Resource{fmt::format("r{}", i), "other", ""});
    }
    Warnings warnings;
    // install_to must refuse the record before it writes anything, so no "demo" directory appears.
    auto installed = install_to(skill, dir.path(), std::nullopt, false, fs, warnings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), kTooManyEntries);
    EXPECT_FALSE(stdfs::exists(dir / "demo"));

    // Exactly kMaxResourceEntries entries is within the bound.
    skill.resources.resize(kMaxResourceEntries);
    EXPECT_TRUE(check_resource_bounds(skill.resources).has_value());
}

// A file with no permissions is skipped with a warning carrying the OS message. Root is skipped
// because it could still read the file.
TEST_F(SkillDirectoryTest, AnUnreadableFileWarnsAndTheRestLoads) {
    if (running_as_root()) GTEST_SKIP() << "root reads files whatever their permissions";
    put("SKILL.md", document("demo"));
    put("a.txt", "a");
    put("secret.txt", "s");
    stdfs::permissions(skill_dir() + "/secret.txt", stdfs::perms::none);
    auto skill = load();
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("a.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre(skill_dir() +
                            "/secret.txt: could not read bundled resource (Permission denied (os "
                            "error 13))"));
}

// The unreadable directory ends the whole walk. a.txt, listed before it, is kept; z.txt, after it,
// is dropped. The warning names the skill directory, not the locked one.
TEST_F(SkillDirectoryTest, AnUnreadableDirectoryEndsTheWalkAndKeepsWhatCameBefore) {
    if (running_as_root()) GTEST_SKIP() << "root lists directories whatever their permissions";
    put("SKILL.md", document("demo"));
    put("a.txt", "a");
    put("locked/x", "x");
    put("z.txt", "z");
    stdfs::permissions(skill_dir() + "/locked", stdfs::perms::none);
    auto skill = load();
    // Permissions are restored before any ASSERT, so the temporary tree can still be deleted if a
    // check fails.
    stdfs::permissions(skill_dir() + "/locked", stdfs::perms::owner_all);
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("a.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre(skill_dir() +
                            ": could not enumerate bundled resources (Permission denied (os error "
                            "13))"));
}

// One byte over the per-file limit, 104,857,601 against 104,857,600, only skips that file with a
// warning; the skill still loads.
TEST_F(SkillDirectoryTest, AnOversizedFileWarnsWithTheSizeMessage) {
    put("SKILL.md", document("demo"));
    put("big.bin", "");
    stdfs::resize_file(skill_dir() + "/big.bin", fs::kDefaultReadLimit + 1);
    put("small.txt", "s");
    auto skill = load();
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("small.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre(fmt::format("{0}/big.bin: could not read bundled resource (file size "
                                        "104857601 exceeds maximum 104857600 bytes: {0}/big.bin)",
                                        skill_dir())));
}

// A host file system may hand back names no directory listing could hold.
class OddNamesFileSystem : public fs::NativeFileSystem {
public:
    // Adds a ".." entry and a traversal name only to the listing of the skill root; deeper
    // listings stay as the disk has them.
    Result<std::vector<std::string>> list_files(const std::string& path) override {
        auto names = NativeFileSystem::list_files(path);
        if (names && path.ends_with("/demo")) {
            names->push_back("..");
            names->push_back("scripts/../../escape");
        }
        return names;
    }
};

// Each name leading out of the skill gets its own warning and is not loaded; the walk goes on with
// the real files.
TEST_F(SkillDirectoryTest, NamesLeadingOutOfTheSkillAreWarnedAbout) {
    put("SKILL.md", document("demo"));
    put("a.txt", "a");
    OddNamesFileSystem odd;
    auto skill = load_skill_directory(odd, skill_dir());
    ASSERT_TRUE(skill.has_value()) << skill.error().message();
    EXPECT_THAT(paths_of(*skill), ElementsAre("a.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre("path " + skill_dir() + "/.. is not inside skill directory",
                            "path " + skill_dir() +
                                "/scripts/../../escape is not inside skill directory"));
}

// Refuses one listing and one read, the way permissions would for a user other than root.
class RefusingFileSystem : public fs::NativeFileSystem {
public:
    // Refusals are made in code, so these paths fail even when the tests run as root.
    Result<std::vector<std::string>> list_files(const std::string& path) override {
        if (path.ends_with("/locked")) return std::unexpected(os_error(EACCES));
        return NativeFileSystem::list_files(path);
    }
    Result<std::string> read_bytes(const std::string& path,
                                   std::optional<std::uint64_t> limit) override {
        if (path.ends_with("/secret.txt")) return std::unexpected(os_error(EACCES));
        return NativeFileSystem::read_bytes(path, limit);
    }
};

// Warnings follow walk order: the refused file in b comes before the refused listing. As with real
// permissions, z.txt after "locked" is lost while b/visible.txt is kept.
TEST_F(SkillDirectoryTest, RefusedReadsAndListingsBecomeWarningsWhateverTheUser) {
    put("SKILL.md", document("demo"));
    put("a.txt", "a");
    put("b/secret.txt", "s");
    put("b/visible.txt", "v");
    put("locked/x", "x");
    put("z.txt", "z");
    RefusingFileSystem refusing;
    auto skill = load_skill_directory(refusing, skill_dir());
    ASSERT_TRUE(skill.has_value());
    EXPECT_THAT(paths_of(*skill), ElementsAre("a.txt", "b/visible.txt"));
    EXPECT_THAT(skill->resource_warnings,
                ElementsAre(skill_dir() +
                                "/b/secret.txt: could not read bundled resource (Permission "
                                "denied (os error 13))",
                            skill_dir() +
                                ": could not enumerate bundled resources (Permission denied (os "
                                "error 13))"));
}

// A file named SKILL.md in any case makes its directory the skill's path, and every sibling,
// including other .md files, becomes a resource.
TEST(LoadSkillFile, TakesTheDirectoryOnlyFromADocumentName) {
    TempDir dir;
    fs::NativeFileSystem fs;
    put_file(dir / "x/y/skill.MD", document("demo"));
    put_file(dir / "x/y/scripts/run.sh", "run");
    put_file(dir / "x/y/other.md", document("other"));

    auto named = load_skill_file(fs, dir / "x/y/skill.MD");
    ASSERT_TRUE(named.has_value()) << named.error().message();
    EXPECT_EQ(named->path, dir / "x/y");
    EXPECT_THAT(paths_of(*named), ElementsAre("other.md", "scripts/run.sh"));

    // A file under any other name is taken alone: the path is the file itself and no directory is
    // scanned.
    auto other = load_skill_file(fs, dir / "x/y/other.md");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->path, dir / "x/y/other.md");
    EXPECT_THAT(other->resources, IsEmpty());
    EXPECT_THAT(other->resource_warnings, IsEmpty());
}

// Without a path the skill has no directory. A relative path's parent directory is made absolute
// against the working directory, and if it does not exist the skill simply has no resources.
TEST(LoadSkillText, WithoutPathHasNoDirectoryAndWithRelativePathResolves) {
    TempDir dir;
    fs::NativeFileSystem fs;
    auto bare = load_skill_text(fs, document("demo"), std::nullopt);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->path, std::nullopt);
    EXPECT_EQ(bare->raw, document("demo"));

    auto relative = load_skill_text(fs, document("demo"), std::string("missing/SKILL.md"));
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->path, stdfs::current_path().string() + "/missing");
    EXPECT_THAT(relative->resources, IsEmpty());

    // Text with no frontmatter fails even when a real directory is given.
    auto broken = load_skill_text(fs, "no frontmatter", std::string(dir.path()));
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "missing YAML frontmatter");
}

// Provenance passed in is copied onto the skill's source and repository fields.
TEST(LoadSkillText, ExplicitProvenanceWins) {
    fs::NativeFileSystem fs;
    Provenance provenance;
    provenance.source = "repository";
    provenance.repository_url = "https://example.test/acme/skills";
    auto skill = load_skill_text(fs, document("demo"), std::nullopt, provenance);
    ASSERT_TRUE(skill.has_value());
    EXPECT_EQ(skill->source, "repository");
    EXPECT_EQ(skill->repository_url, "https://example.test/acme/skills");
}

// get_resource returns a pointer only for an exact, case-sensitive full path and null otherwise.
// resources_of_kind keeps the skill's order and is empty when no resource has the kind.
TEST(GetResource, MatchesExactlyAndFiltersKeepOrder) {
    Skill skill;
    skill.resources = {{"assets/b.png", "asset", "b"},
                       {"scripts/a.sh", "script", "a"},
                       {"scripts/c.sh", "script", "c"}};
    ASSERT_NE(get_resource(skill, "scripts/a.sh"), nullptr);
    EXPECT_EQ(get_resource(skill, "scripts/a.sh")->raw, "a");
    EXPECT_EQ(get_resource(skill, "Scripts/a.sh"), nullptr);
    EXPECT_EQ(get_resource(skill, "scripts/a"), nullptr);
    auto scripts = resources_of_kind(skill, "script");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[1].relative_path, "scripts/c.sh");
    EXPECT_THAT(resources_of_kind(skill, "reference"), IsEmpty());
}

}  // namespace
}  // namespace mivora::skill
