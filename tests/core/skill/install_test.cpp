/*
 * Tests install_to and replace_to, which write a Skill into a skills directory. They cover
 * validation that fails before anything is written, merging into an existing copy when overwrite
 * is asked for, whole-tree replacement, symbolic links that must never be written through, cleanup
 * after failures, the document size limit and reading the written document back. Each test uses a
 * fresh TempDir, a NativeFileSystem and a Warnings sink. Install targets sit under dir/skills, and
 * a skill named "demo" lands in skills/demo unless a destination name is passed. Assertions check
 * both the returned Skill and the real tree on disk through std::filesystem.
 */
#include "core/skill/install.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/resources.hpp"
#include "support/temp_dir.hpp"

namespace mivora::skill {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds a minimal valid skill named "demo"; destination() depends on that name. Each Resource is
// given as path, a category string such as "script", and the content written at that path.
Skill make_skill(std::vector<Resource> resources = {}) {
    Skill skill;
    skill.name = "demo";
    skill.description = "Does things";
    skill.body = "Body";
    skill.resources = std::move(resources);
    return skill;
}

// Lists every entry below root as a path relative to root, including directories and links.
// Directory links are not followed by default, so a link into outside/ is listed but not entered.
// Sorting lets ElementsAre compare without depending on iteration order; for example, a skill with
// only its document gives "demo", "demo/SKILL.md". The root must exist, or the iterator throws.
std::vector<std::string> tree_of(const std::string& root) {
    std::vector<std::string> paths;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        paths.push_back(stdfs::relative(entry.path(), root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Keeps the order of the returned skill. Tests that pass "scripts/run.sh" before
// "references/deep/a.md" and expect the reverse therefore show that installs return resources
// sorted by path.
std::vector<std::string> paths_of(const Skill& skill) {
    std::vector<std::string> paths;
    for (const Resource& resource : skill.resources) paths.push_back(resource.relative_path);
    return paths;
}

// One invalid input, with the exact message both install_to and replace_to must report.
// destination is the optional directory name under the skills directory.
struct RejectCase {
    const char* label;
    Skill skill;
    std::optional<std::string> destination;
    const char* message;
};

// Prints only the label, so gtest failure output names the case instead of dumping a whole Skill.
void PrintTo(const RejectCase& c, std::ostream* out) { *out << c.label; }

class InstallRejectTest : public ::testing::TestWithParam<RejectCase> {};

// Runs the same case through install_to without overwrite and then through replace_to. dir/skills
// never existed, so its absence at the end shows that neither call created even the parent
// directory before rejecting.
TEST_P(InstallRejectTest, FailsBeforeWritingAnything) {
    TempDir dir;
    fs::NativeFileSystem fs;
    Warnings warnings;
    const RejectCase& c = GetParam();
    auto installed = install_to(c.skill, dir / "skills", c.destination, false, fs, warnings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), c.message);
    auto replaced = replace_to(c.skill, dir / "skills", c.destination, fs, warnings);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), c.message);
    EXPECT_FALSE(stdfs::exists(dir / "skills"));
}

// Starts from make_skill and swaps in the given description, so only that field makes the case
// invalid.
Skill with_description(std::string description) {
    Skill skill = make_skill();
    skill.description = std::move(description);
    return skill;
}

// The destination name follows the same rule as skill names, so "../escape" is rejected as a name,
// not as a path. Two resources that differ only in case count as duplicates, and "skill.md" is
// refused even though the document is written as SKILL.md. The last argument names each instance
// after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRejectTest,
    ::testing::Values(
        RejectCase{"EmptyDescription", with_description(""), std::nullopt,
                   "skill description must contain 1-1024 characters"},
        RejectCase{"BadDestinationName", make_skill(), "Bad_Name",
                   "invalid skill name \"Bad_Name\": use 1-64 lowercase letters, numbers, and "
                   "single hyphens"},
        RejectCase{"DestinationLeavingTheDirectory", make_skill(), "../escape",
                   "invalid skill name \"../escape\": use 1-64 lowercase letters, numbers, and "
                   "single hyphens"},
        RejectCase{"CaseOnlyDuplicate",
                   make_skill({{"scripts/Run.sh", "script", "a"},
                               {"scripts/run.sh", "script", "b"}}),
                   std::nullopt, "duplicate resource path: scripts/run.sh"},
        RejectCase{"ResourceLeavingTheSkill", make_skill({{"../../outside", "other", "x"}}),
                   std::nullopt, "invalid relative resource path: ../../outside"},
        RejectCase{"ResourceOverwritingTheDocument", make_skill({{"skill.md", "other", "x"}}),
                   std::nullopt, "invalid relative resource path: skill.md"}),
    [](const auto& info) { return std::string(info.param.label); });

// A fresh temporary tree for each test. skills() is the parent directory passed to every install,
// and destination() is where a skill named demo lands when no name is given. Several tests expect
// warnings to stay empty.
class InstallTest : public ::testing::Test {
protected:
    std::string skills() const { return dir / "skills"; }
    std::string destination() const { return dir / "skills/demo"; }

    TempDir dir;
    fs::NativeFileSystem fs;
    Warnings warnings;
};

// The returned skill carries a "mivora-source" metadata entry taken from source, and its raw text
// equals the SKILL.md on disk. The substring check shows the user's author key is rendered before
// mivora-repository-url inside the metadata block.
TEST_F(InstallTest, InstallToWritesTheDocumentWithProvenanceAndTheResources) {
    Skill skill = make_skill({{"scripts/run.sh", "script", "#!/bin/sh\n"},
                              {"references/deep/a.md", "reference", "# A"}});
    skill.source = "repository";
    skill.repository_url = "https://example.test/acme/skills";
    skill.metadata["author"] = "me";
    auto installed = install_to(skill, skills(), std::nullopt, false, fs, warnings);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->path, destination());
    EXPECT_EQ(installed->metadata.at("mivora-source"), "repository");
    EXPECT_EQ(installed->metadata.at("author"), "me");
    EXPECT_EQ(installed->source, "repository");
    EXPECT_EQ(installed->repository_url, "https://example.test/acme/skills");
    EXPECT_THAT(paths_of(*installed), ElementsAre("references/deep/a.md", "scripts/run.sh"));
    EXPECT_EQ(file_content(destination() + "/scripts/run.sh"), "#!/bin/sh\n");
    EXPECT_EQ(installed->raw, file_content(destination() + "/SKILL.md"));
    EXPECT_THAT(installed->raw, HasSubstr("metadata:\n  author: me\n  mivora-repository-url:"));
}

// The destination name only chooses the directory; the frontmatter name stays "demo".
TEST_F(InstallTest, InstallToUnderAnotherNameKeepsTheSkillName) {
    auto installed =
        install_to(make_skill(), skills(), std::string("tools-next"), false, fs, warnings);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->path, dir / "skills/tools-next");
    EXPECT_EQ(installed->name, "demo");
}

// Without overwrite, the refusal names the existing SKILL.md. With overwrite, the new document
// wins while old.txt from the first install stays, so the result lists both resources, sorted.
TEST_F(InstallTest, InstallToAgainRefusesWithoutOverwriteAndMergesWithIt) {
    ASSERT_TRUE(install_to(make_skill({{"old.txt", "other", "old"}}), skills(), std::nullopt,
                           false, fs, warnings));
    Skill second = make_skill({{"new.txt", "other", "new"}});
    second.description = "Second version";

    auto refused = install_to(second, skills(), std::nullopt, false, fs, warnings);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "refusing to overwrite existing file: " + destination() + "/SKILL.md");

    auto merged = install_to(second, skills(), std::nullopt, true, fs, warnings);
    ASSERT_TRUE(merged.has_value()) << merged.error().message();
    EXPECT_EQ(merged->description, "Second version");
    EXPECT_THAT(paths_of(*merged), ElementsAre("new.txt", "old.txt"));
}

// Sets up an installed copy the user has changed: added notes, exec bits, a link to a file outside
// the skills directory and a dangling link. The overwrite must report all of them as resources
// next to the new ones.
TEST_F(InstallTest, OverwriteBuildsTheMergeBesideAndKeepsTheUsersFilesAndLinks) {
    Skill first = make_skill({{"scripts/run.sh", "script", "old run"}, {"old.txt", "other", "old"}});
    ASSERT_TRUE(install_to(first, skills(), std::nullopt, false, fs, warnings));
    put_file(destination() + "/notes/mine.md", "the user's notes");
    put_file(destination() + "/notes/tool.sh", "#!/bin/sh\n");
    stdfs::permissions(destination() + "/notes/tool.sh", stdfs::perms::owner_exec,
                       stdfs::perm_options::add);
    stdfs::permissions(destination() + "/scripts/run.sh", stdfs::perms::owner_exec,
                       stdfs::perm_options::add);
    put_file(dir / "outside/keep.txt", "keep");
    stdfs::create_symlink(dir / "outside/keep.txt", destination() + "/linked.txt");
    stdfs::create_symlink("gone", destination() + "/notes/dangling");

    Skill second = make_skill({{"scripts/run.sh", "script", "new run"}, {"new.txt", "other", "new"}});
    second.description = "Second version";
    auto merged = install_to(second, skills(), std::nullopt, true, fs, warnings);
    ASSERT_TRUE(merged.has_value()) << merged.error().message();
    EXPECT_EQ(merged->description, "Second version");
    EXPECT_THAT(paths_of(*merged), ElementsAre("linked.txt", "new.txt", "notes/mine.md",
                                               "notes/tool.sh", "old.txt", "scripts/run.sh"));
    // Modes stay with the paths, as in place they would.
    for (const char* path : {"/notes/tool.sh", "/scripts/run.sh"}) {
        // notes/tool.sh was never in either version, and scripts/run.sh got new content, yet both
        // keep the owner exec bit set before the merge.
        EXPECT_NE(stdfs::status(destination() + path).permissions() & stdfs::perms::owner_exec,
                  stdfs::perms::none)
            << path;
    }
    // A path new in this version gets no exec bit from anything in the old copy.
    EXPECT_EQ(stdfs::status(destination() + "/new.txt").permissions() & stdfs::perms::owner_exec,
              stdfs::perms::none);
    EXPECT_EQ(file_content(destination() + "/scripts/run.sh"), "new run");
    EXPECT_EQ(file_content(destination() + "/notes/mine.md"), "the user's notes");
    // Links come over as links with their own target, never as copies.
    EXPECT_EQ(stdfs::read_symlink(destination() + "/linked.txt"), dir / "outside/keep.txt");
    EXPECT_EQ(stdfs::read_symlink(destination() + "/notes/dangling"), "gone");
    // outside/ still holds only keep.txt, so nothing was copied or written through linked.txt.
    EXPECT_THAT(tree_of(dir / "outside"), ElementsAre("keep.txt"));
    std::vector<std::string> siblings;  // no staging tree is left beside the copy
    for (const auto& entry : stdfs::directory_iterator(skills())) {
        siblings.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(siblings, ElementsAre("demo"));
    EXPECT_THAT(warnings, ::testing::IsEmpty());
}

// Where the installed copy and the new version disagree on what a path is,
// the overwrite is refused and the installed copy stays exactly as it was.
struct MergeConflictCase {
    // old_path is created by hand after the first install, so it makes "notes" either a directory
    // or a file before the conflicting resource arrives.
    const char* label;
    const char* old_path;  // a file added to the installed copy
    Resource incoming;
    const char* error;  // {} is the installed copy
};

void PrintTo(const MergeConflictCase& c, std::ostream* out) { *out << c.label; }

class InstallMergeConflictTest : public InstallTest,
                                 public ::testing::WithParamInterface<MergeConflictCase> {};

// Snapshots the whole skills tree before the refused merge and compares it afterwards, so a
// partial write or a leftover staging directory would show up as a difference.
TEST_P(InstallMergeConflictTest, KeepsTheInstalledCopy) {
    const MergeConflictCase& c = GetParam();
    ASSERT_TRUE(install_to(make_skill(), skills(), std::nullopt, false, fs, warnings));
    put_file(destination() + "/" + c.old_path, "mine");
    const auto before = tree_of(skills());
    auto merged = install_to(make_skill({c.incoming}), skills(), std::nullopt, true, fs, warnings);
    ASSERT_FALSE(merged.has_value());
    // error is a runtime string, so fmt::runtime is needed to use it as a format string.
    EXPECT_EQ(merged.error().message(), fmt::format(fmt::runtime(c.error), destination()));
    EXPECT_EQ(tree_of(skills()), before);
    EXPECT_EQ(file_content(destination() + "/" + c.old_path), "mine");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallMergeConflictTest,
    ::testing::Values(
        MergeConflictCase{"DirectoryBecomesFile", "notes/mine.md", {"notes", "other", "x"},
                          "refusing to replace directory with a file: {}/notes"},
        MergeConflictCase{"FileBecomesDirectory", "notes", {"notes/a.md", "other", "x"},
                          "refusing to replace file with a directory: {}/notes"}),
    [](const auto& info) { return std::string(info.param.label); });

// Unlike a merge, replacement drops old.txt and the whole scripts/ directory. Listing all of
// skills/ also shows that no staging sibling remains.
TEST_F(InstallTest, ReplaceToLeavesExactlyTheNewTree) {
    Skill first = make_skill({{"old.txt", "other", "old"}, {"scripts/x.sh", "script", "x"}});
    ASSERT_TRUE(install_to(first, skills(), std::nullopt, false, fs, warnings));
    Skill second = make_skill({{"new.txt", "other", "new"}});
    second.description = "Second version";
    auto replaced = replace_to(second, skills(), std::nullopt, fs, warnings);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_EQ(replaced->description, "Second version");
    EXPECT_EQ(replaced->path, destination());
    EXPECT_THAT(paths_of(*replaced), ElementsAre("new.txt"));
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/new.txt"));
}

// No earlier copy exists, and even the skills directory is created by replace_to.
TEST_F(InstallTest, ReplaceToOntoNothingIsAFreshInstall) {
    auto replaced =
        replace_to(make_skill({{"a.txt", "other", "a"}}), skills(), std::nullopt, fs, warnings);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/a.txt"));
}

// Writing "a" as a file makes "a/b" fail with the operating system's ENOTDIR text, after staging
// has begun. The listing shows the old copy intact and no staging directory beside it.
TEST_F(InstallTest, AFailedReplacementKeepsTheOldTreeAndItsStagingIsGone) {
    ASSERT_TRUE(install_to(make_skill({{"old.txt", "other", "old"}}), skills(), std::nullopt,
                           false, fs, warnings));
    // A resource whose parent is a file cannot be written.
    Skill broken = make_skill({{"a", "other", "file"}, {"a/b", "other", "below a file"}});
    auto replaced = replace_to(broken, skills(), std::nullopt, fs, warnings);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), "Not a directory (os error 20)");
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md", "demo/old.txt"));
}

// Forks a child that exits at once and is reaped, so its pid is known to belong to no live process
// on this host.
TEST_F(InstallTest, ReplaceToClearsOldStagingLeftByAKilledProcessOfThisHost) {
    ASSERT_TRUE(install_to(make_skill(), skills(), std::nullopt, false, fs, warnings));
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // The leftover name embeds that dead pid and fs::host_mark(), so replace_to can tell the
    // directory was left by a process of this host that no longer runs.
    const std::string left =
        fmt::format("{}/.demo.mivora-tmp-{}-0-{}12345678", skills(), child, fs::host_mark());
    put_file(left + "/SKILL.md", "half");
    // Backdates the leftover by two hours so it also looks old, not like the staging of an install
    // still in progress.
    stdfs::last_write_time(left, stdfs::file_time_type::clock::now() - std::chrono::hours(2));
    ASSERT_TRUE(replace_to(make_skill(), skills(), std::nullopt, fs, warnings));
    EXPECT_THAT(tree_of(skills()), ElementsAre("demo", "demo/SKILL.md"));
    EXPECT_THAT(warnings, ::testing::IsEmpty());
}

// A cloned project may ship links inside a skills directory; no install
// writes through one, whether it points at a directory or a file, dangles,
// or overwriting was asked for.
struct LinkCase {
    // link is created under skills/ and points at outside/target. An empty target makes it point
    // at the outside directory itself. replace chooses replace_to over install_to.
    const char* label;
    const char* link;    // below skills/, pointing into outside/
    const char* target;  // below outside/
    bool overwrite;
    bool replace;
    const char* error;  // "" when the install succeeds without touching outside/
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.label; }

class InstallLinkTest : public InstallTest, public ::testing::WithParamInterface<LinkCase> {};

// The destination is created as a real directory first, so only the planted link stands between
// the install and outside/. Whatever the outcome, outside/ must keep its two files and run.sh its
// content.
TEST_P(InstallLinkTest, NeverWritesOutsideTheSkillsDirectory) {
    const LinkCase& c = GetParam();
    put_file(dir / "outside/keep.txt", "keep");
    put_file(dir / "outside/run.sh", "outside");
    stdfs::create_directories(destination());
    const std::string link = skills() + "/" + c.link;
    stdfs::create_directories(stdfs::path(link).parent_path());
    stdfs::create_symlink(dir / (std::string("outside/") + c.target), link);
    Skill skill = make_skill({{"scripts/run.sh", "script", "mine"}});
    auto installed = c.replace ? replace_to(skill, skills(), std::nullopt, fs, warnings)
                               : install_to(skill, skills(), std::nullopt, c.overwrite, fs,
                                            warnings);
    EXPECT_EQ(file_content(dir / "outside/run.sh"), "outside");
    EXPECT_THAT(tree_of(dir / "outside"), ElementsAre("keep.txt", "run.sh"));
    // An empty expected error means success, and then the destination must be a real directory
    // rather than a link.
    if (c.error[0] == '\0') {
        ASSERT_TRUE(installed.has_value()) << installed.error().message();
        EXPECT_FALSE(stdfs::is_symlink(destination()));
        return;
    }
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), fmt::format(fmt::runtime(c.error), link));
    // On refusal the planted link is left in place.
    EXPECT_TRUE(stdfs::is_symlink(link));
}

// Without overwrite, a linked or dangling file is refused like any existing file. With overwrite
// it is refused as a link. A linked directory is refused either way. Replacement builds a fresh
// tree, so the old tree's link is dropped instead of followed.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLinkTest,
    ::testing::Values(
        LinkCase{"LinkedSubdirectory", "demo/scripts", "", false, false,
                 "refusing to write through symbolic link: {}"},
        LinkCase{"LinkedSubdirectoryOverwriting", "demo/scripts", "", true, false,
                 "refusing to write through symbolic link: {}"},
        LinkCase{"DanglingLinkedSubdirectory", "demo/scripts", "gone", false, false,
                 "refusing to write through symbolic link: {}"},
        LinkCase{"LinkedFile", "demo/scripts/run.sh", "run.sh", false, false,
                 "refusing to overwrite existing file: {}"},
        LinkCase{"LinkedFileOverwriting", "demo/scripts/run.sh", "run.sh", true, false,
                 "refusing to write through symbolic link: {}"},
        LinkCase{"DanglingLinkedFile", "demo/scripts/run.sh", "gone.sh", false, false,
                 "refusing to overwrite existing file: {}"},
        LinkCase{"ReplacementIgnoresLinksInTheOldTree", "demo/scripts", "", false, true, ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Here the destination itself is a directory link into outside/. Even with overwrite, install_to
// refuses and keeps the link.
TEST_F(InstallTest, ALinkedDestinationIsRefusedAndKept) {
    put_file(dir / "outside/keep.txt", "keep");
    stdfs::create_directories(skills());
    stdfs::create_directory_symlink(dir / "outside", destination());
    auto installed = install_to(make_skill(), skills(), std::nullopt, true, fs, warnings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(),
              "refusing to write through symbolic link: " + destination());
    EXPECT_TRUE(stdfs::is_symlink(destination()));
    EXPECT_THAT(tree_of(dir / "outside"), ElementsAre("keep.txt"));

    // A replacement swaps the link itself for the new tree.
    auto replaced = replace_to(make_skill(), skills(), std::nullopt, fs, warnings);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_FALSE(stdfs::is_symlink(destination()));
    EXPECT_THAT(tree_of(dir / "outside"), ElementsAre("keep.txt"));
}

// A failed install leaves no directory behind that would break the strict
// listing (and so every later removal) of the skills directory.
struct LeftoverCase {
    // error is the message both install_to and replace_to must return for skill.
    const char* label;
    Skill skill;
    std::string error;
};

void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.label; }

class InstallLeftoverTest : public InstallTest,
                            public ::testing::WithParamInterface<LeftoverCase> {};

// skills/ is created empty beforehand, so the empty listing after both failures shows that neither
// a destination nor a staging directory was left.
TEST_P(InstallLeftoverTest, LeavesNothingBehind) {
    const LeftoverCase& c = GetParam();
    stdfs::create_directories(skills());
    auto installed = install_to(c.skill, skills(), std::nullopt, false, fs, warnings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), c.error);
    auto replaced = replace_to(c.skill, skills(), std::nullopt, fs, warnings);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), c.error);
    EXPECT_THAT(tree_of(skills()), ::testing::IsEmpty());
    EXPECT_THAT(warnings, ::testing::IsEmpty());
}

// The length-taking string constructor keeps the embedded NUL, which the plain literal form would
// cut off at the first character after "d". The expected message shows that the rendered document
// is parsed back before the install is committed.
Skill with_nul_description() {
    Skill skill = make_skill();
    skill.description = std::string("d\0efgh", 6);
    return skill;
}


INSTANTIATE_TEST_SUITE_P(
    Cases, InstallLeftoverTest,
    ::testing::Values(
        LeftoverCase{"UnwritableResource",
                     make_skill({{"a", "other", "file"}, {"a/b", "other", "below a file"}}),
                     "Not a directory (os error 20)"},
        LeftoverCase{"NulInDescription", with_nul_description(),
                     "skill document would not read back: invalid YAML frontmatter: NUL "
                     "characters are not allowed"}),
    [](const auto& info) { return std::string(info.param.label); });

// A body the size of the read limit alone pushes the rendered document past it. The expected size
// comes from the same render_skill_text and managed_metadata the install uses, so the message
// matches byte for byte.
TEST_F(InstallTest, ADocumentBeyondTheReadLimitIsRefusedBeforeWriting) {
    Skill skill = make_skill();
    skill.body.assign(fs::kDefaultReadLimit, 'x');
    const std::size_t size = render_skill_text(skill, managed_metadata(skill)).size();
    auto installed = install_to(skill, skills(), std::nullopt, false, fs, warnings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(),
              fmt::format("skill document size {} exceeds maximum 104857600 bytes", size));
    EXPECT_FALSE(stdfs::exists(destination()));
}

// A description ending in a colon and a metadata value holding a colon and a tab must come back
// unchanged, so the renderer has to write them in a form the frontmatter parser reads as the same
// strings.
TEST_F(InstallTest, AValueEndingInAColonIsInstalledAndReadsBack) {
    Skill skill = make_skill();
    skill.description = "Reviews pull requests. Use when:";
    skill.metadata["hint"] = "key:\tvalue";
    auto installed = install_to(skill, skills(), std::nullopt, false, fs, warnings);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->description, skill.description);
    EXPECT_EQ(installed->metadata.at("hint"), "key:\tvalue");
}

// With no skills directory, .agents/skills under the working directory is used. The working
// directory is restored before any ASSERT, so a failure cannot leak the change into later tests.
// The expected paths use canonical(dir) so they match even when the temp path goes through a link.
TEST_F(InstallTest, WithoutSkillsDirectoryTheAgentsDirectoryOfTheWorkingDirectoryIsUsed) {
    const stdfs::path before = stdfs::current_path();
    stdfs::current_path(dir.path());
    auto installed = install_to(make_skill(), std::nullopt, std::nullopt, false, fs, warnings);
    auto replaced = replace_to(make_skill(), std::nullopt, std::string("other"), fs, warnings);
    stdfs::current_path(before);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    const std::string cwd = stdfs::canonical(dir.path()).string();
    EXPECT_EQ(installed->path, cwd + "/.agents/skills/demo");
    EXPECT_EQ(replaced->path, cwd + "/.agents/skills/other");
}

// Loads a hand-written skill directory and replaces it into skills/. License, body and resources
// survive, the unknown extra-key is kept verbatim as the last frontmatter line, and a skill loaded
// this way records "unknown" as its mivora-source.
TEST_F(InstallTest, ARoundTripKeepsContentAndUnknownKeys) {
    put_file(dir / "src/SKILL.md",
             "---\nname: demo\ndescription: Does things\nlicense: MIT\nextra-key: [kept]\n"
             "metadata:\n  author: me\n---\nBody text\n");
    put_file(dir / "src/scripts/run.sh", "run");
    auto source = load_skill_directory(fs, dir / "src");
    ASSERT_TRUE(source.has_value()) << source.error().message();
    auto installed = replace_to(*source, skills(), std::nullopt, fs, warnings);
    ASSERT_TRUE(installed.has_value()) << installed.error().message();
    EXPECT_EQ(installed->license, "MIT");
    EXPECT_EQ(installed->body, source->body);
    EXPECT_EQ(installed->resources, source->resources);
    EXPECT_THAT(installed->raw, HasSubstr("\nextra-key: [kept]\n---\n"));
    EXPECT_EQ(installed->metadata.at("mivora-source"), "unknown");
}

}  // namespace
}  // namespace mivora::skill
