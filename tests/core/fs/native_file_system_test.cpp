/*
 * Exercises NativeFileSystem against a real temporary directory, along with the free helpers
 * read_directory_entries and lossy_utf8. It covers bounded reads, writes, listings, link-following
 * probes, directory creation, tree removal, tree replacement with reaping of leftovers, writes
 * below a root that refuse links, path resolution and identity. Fixture tests get a fresh TempDir,
 * a NativeFileSystem and a Warnings list that replace_tree appends to; parameterised suites build
 * their own. Results are checked with has_value() and error().message(). Messages are compared
 * verbatim, so they pin both the system text with its errno and the code's own refusal wording.
 */
#include "core/fs/native_file_system.hpp"

#include <sys/stat.h>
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

#include "support/temp_dir.hpp"

namespace mivora::fs {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Lists only the direct entries of a directory and sorts them, so ElementsAre checks do not depend
// on readdir order. directory_iterator skips "." and "..", and it throws on a missing directory
// rather than returning an error.
std::vector<std::string> sorted_names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class NativeFileSystemTest : public ::testing::Test {
protected:
    TempDir dir;
    NativeFileSystem fs;
    // Collects the non-fatal messages that replace_tree reports; tests that expect none never
    // inspect it.
    Warnings warnings;
};

TEST_F(NativeFileSystemTest, ReadBytesHonoursTheLimitExactly) {
    const std::string path = dir / "sparse";
    // Resizing an empty file makes a sparse file of exactly kDefaultReadLimit bytes without
    // writing any data, so the boundary is cheap to test.
    put_file(path, "");
    stdfs::resize_file(path, kDefaultReadLimit);
    auto whole = fs.read_bytes(path);
    ASSERT_TRUE(whole.has_value()) << whole.error().message();
    EXPECT_EQ(whole->size(), kDefaultReadLimit);

    // One byte past the limit: the messages show kDefaultReadLimit is 104857600, so the file is
    // now 104857601 bytes.
    stdfs::resize_file(path, kDefaultReadLimit + 1);
    auto over = fs.read_bytes(path);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(),
              "file size 104857601 exceeds maximum 104857600 bytes: " + path);

    // An explicit limit of 10 replaces the default, and the message still reports the file's full
    // size.
    auto small = fs.read_bytes(path, 10);
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error().message(), "file size 104857601 exceeds maximum 10 bytes: " + path);
}

TEST_F(NativeFileSystemTest, ReadBytesStopsWhenMoreArrivesThanItsSizeSaid) {
    // A device reports size 0 and then never ends: the read must stop one byte
    // past the limit instead of reading on.
    auto endless = fs.read_bytes("/dev/zero", 4096);
    ASSERT_FALSE(endless.has_value());
    // 4097 is the 4096 limit plus the one extra byte read to detect the overrun. The size in the
    // message is therefore the count read, not the reported size of 0.
    EXPECT_EQ(endless.error().message(), "file size 4097 exceeds maximum 4096 bytes: /dev/zero");
}

TEST_F(NativeFileSystemTest, ReadBytesOfANamedPipeDoesNotWaitForAWriter) {
    const std::string path = dir / "pipe";
    // No process ever writes to this pipe. A plain blocking open for reading would wait for a
    // writer, so the empty result shows the read does not block.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto read = fs.read_bytes(path);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, "");
}

TEST_F(NativeFileSystemTest, ReadAndWriteFailuresCarryTheSystemError) {
    auto missing = fs.read_bytes(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    // System failures read as the strerror text followed by the errno: 2 is ENOENT and 21 is
    // EISDIR.
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    auto directory = fs.read_bytes(dir.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_EQ(directory.error().message(), "Is a directory (os error 21)");

    auto no_parent = fs.write_bytes(dir / "absent/file", "x");
    ASSERT_FALSE(no_parent.has_value());
    EXPECT_EQ(no_parent.error().message(), "No such file or directory (os error 2)");
    // A failed write does not create the missing parent, unlike write_below.
    EXPECT_FALSE(stdfs::exists(dir / "absent"));
}

TEST_F(NativeFileSystemTest, WriteBytesTruncatesAndKeepsBinaryData) {
    const std::string path = dir / "data";
    put_file(path, "a much longer previous content");
    // The length-4 constructor keeps the leading NUL, which a C-string constructor would drop.
    const std::string binary("\0\xff\n\r", 4);
    ASSERT_TRUE(fs.write_bytes(path, binary).has_value());
    // Content equal to exactly these 4 bytes shows the longer old content was truncated rather
    // than partly overwritten, and that the NUL did not cut the write short.
    EXPECT_EQ(file_content(path), binary);
}

TEST_F(NativeFileSystemTest, ListFilesNamesEveryKindOfEntryOnce) {
    put_file(dir / "file", "");
    put_file(dir / ".hidden", "");
    stdfs::create_directory(dir / "sub");
    // A dangling link must still be listed, so the listing cannot depend on reaching the link's
    // target.
    stdfs::create_symlink("nowhere", dir / "dangling");
    // The nested file must not appear, showing the listing is not recursive.
    put_file(dir / "sub/nested", "");
    // The invalid byte in this name comes back as the same three bytes that lossy_utf8
    // substitutes.
    put_file(dir / std::string("bad\xff", 4), "");
    auto names = fs.list_files(dir.path());
    ASSERT_TRUE(names.has_value());
    EXPECT_THAT(*names, UnorderedElementsAre("file", ".hidden", "sub", "dangling",
                                             "bad\xEF\xBF\xBD"));

    auto missing = fs.list_files(dir / "missing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

// One entry name below a prepared directory and the results exists and is_dir must give for it.
struct ProbeCase {
    const char* entry;
    bool exists;
    bool is_dir;
};

class NativeProbeTest : public ::testing::TestWithParam<ProbeCase> {};

// Links are followed, so link-to-directory counts as a directory and a dangling link as absent.
// "file/below" fails on a file ancestor, yet both probes still return a false value rather than an
// error.
TEST_P(NativeProbeTest, FollowsLinksAndCountsErrorsAsFalse) {
    TempDir dir;
    put_file(dir / "file", "x");
    stdfs::create_directory(dir / "directory");
    // Relative link targets resolve against the link's own directory.
    stdfs::create_directory_symlink("directory", dir / "link-to-directory");
    stdfs::create_symlink("file", dir / "link-to-file");
    stdfs::create_symlink("missing", dir / "dangling");
    NativeFileSystem fs;
    const std::string path = dir / GetParam().entry;
    EXPECT_EQ(fs.exists(path).value(), GetParam().exists);
    EXPECT_EQ(fs.is_dir(path).value(), GetParam().is_dir);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, NativeProbeTest,
    ::testing::Values(ProbeCase{"file", true, false}, ProbeCase{"directory", true, true},
                      ProbeCase{"link-to-directory", true, true},
                      ProbeCase{"link-to-file", true, false}, ProbeCase{"dangling", false, false},
                      ProbeCase{"missing", false, false}, ProbeCase{"file/below", false, false}));

struct MakeDirCase {
    const char* name;
    const char* path;  // relative to the test directory, which holds dir/ and file
    bool parents;
    bool exist_ok;
    // Only the first {path} in the string is substituted.
    const char* error;  // "" for success; "{path}" stands for the full path
};

class NativeMakeDirTest : public ::testing::TestWithParam<MakeDirCase> {};

TEST_P(NativeMakeDirTest, CreatesOrFailsAsAsked) {
    TempDir dir;
    stdfs::create_directory(dir / "dir");
    put_file(dir / "file", "x");
    NativeFileSystem fs;
    const MakeDirCase& c = GetParam();
    const std::string path = dir / c.path;
    auto made = fs.make_dir(path, c.parents, c.exist_ok);
    std::string expected = c.error;
    // 6 is the length of "{path}".
    if (auto at = expected.find("{path}"); at != std::string::npos) {
        expected.replace(at, 6, path);
    }
    if (expected.empty()) {
        ASSERT_TRUE(made.has_value()) << made.error().message();
        // Success is also checked on disk, not only through the return value.
        EXPECT_TRUE(stdfs::is_directory(path));
    } else {
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error().message(), expected);
    }
}

// With parents, an existing directory is refused with the code's own "file exists" text unless
// exist_ok is set. A regular file in the way gives EEXIST (17) even with exist_ok, because
// exist_ok covers only directories. A file ancestor gives ENOTDIR (20). Without parents, a missing
// parent gives ENOENT even with exist_ok. A trailing slash is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeMakeDirTest,
    ::testing::Values(
        MakeDirCase{"NestedWithParents", "a/b/c", true, false, ""},
        MakeDirCase{"ExistingWithParentsNotOk", "dir", true, false, "file exists: {path}"},
        MakeDirCase{"ExistingWithParentsOk", "dir", true, true, ""},
        MakeDirCase{"TrailingSlash", "new/", true, false, ""},
        MakeDirCase{"FileInTheWayOk", "file", true, true, "File exists (os error 17)"},
        MakeDirCase{"FileAsAncestor", "file/sub", true, true, "Not a directory (os error 20)"},
        MakeDirCase{"SingleNew", "single", false, false, ""},
        MakeDirCase{"SingleExistingOk", "dir", false, true, ""},
        MakeDirCase{"SingleExistingNotOk", "dir", false, false, "File exists (os error 17)"},
        MakeDirCase{"SingleMissingParent", "x/y", false, true,
                    "No such file or directory (os error 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeFileSystemTest, RemoveTreeNeverFollowsLinks) {
    const std::string outside = dir / "outside";
    put_file(outside + "/precious.txt", "keep me");
    put_file(dir / "tree/sub/file", "x");
    // This link inside the tree points outside it; removal must unlink it rather than descend into
    // its target.
    stdfs::create_directory_symlink(outside, dir / "tree/sub/link");
    stdfs::create_directory_symlink(outside, dir / "top-link");

    ASSERT_TRUE(fs.remove_tree(dir / "tree").has_value());
    // Called on a link, remove_tree removes the link itself.
    ASSERT_TRUE(fs.remove_tree(dir / "top-link").has_value());
    EXPECT_THAT(sorted_names(dir.path()), ElementsAre("outside"));
    // The file under outside survives both calls, which proves no link was followed.
    EXPECT_EQ(file_content(outside + "/precious.txt"), "keep me");

    // Removing the same tree again fails with ENOENT instead of succeeding silently.
    auto missing = fs.remove_tree(dir / "tree");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

// With no existing target, the staging directory is renamed into place, so only "skill" remains
// and "stage" is gone.
TEST_F(NativeFileSystemTest, ReplaceTreeOntoMissingTargetJustRenames) {
    put_file(dir / "stage/SKILL.md", "new");
    ASSERT_TRUE(fs.replace_tree(dir / "skill", dir / "stage", warnings).has_value());
    EXPECT_THAT(sorted_names(dir.path()), ElementsAre("skill"));
    EXPECT_EQ(file_content(dir / "skill/SKILL.md"), "new");
}

// only-old.txt must not survive, because the whole tree is swapped rather than merged. The parent
// must hold nothing but "skill" afterwards, with no temporary sibling left behind.
TEST_F(NativeFileSystemTest, ReplaceTreeSwapsWholeTreesAndLeavesNoSibling) {
    put_file(dir / "skill/SKILL.md", "old");
    put_file(dir / "skill/only-old.txt", "old");
    put_file(dir / "stage/SKILL.md", "new");
    put_file(dir / "stage/scripts/run.sh", "new");
    ASSERT_TRUE(fs.replace_tree(dir / "skill", dir / "stage", warnings).has_value());
    EXPECT_THAT(sorted_names(dir.path()), ElementsAre("skill"));
    EXPECT_THAT(sorted_names(dir / "skill"), ElementsAre("SKILL.md", "scripts"));
    EXPECT_EQ(file_content(dir / "skill/SKILL.md"), "new");
}

TEST_F(NativeFileSystemTest, ReplaceTreeOfALinkedSkillReplacesTheLinkOnly) {
    const std::string working_copy = dir / "work";
    put_file(working_copy + "/SKILL.md", "mine");
    stdfs::create_directory(dir / "skills");
    // The target is a link to a working copy. Replacing it must swap out the link for the staged
    // directory and leave the working copy's file as it was.
    stdfs::create_directory_symlink(working_copy, dir / "skills/skill");
    put_file(dir / "skills/stage/SKILL.md", "new");
    ASSERT_TRUE(fs.replace_tree(dir / "skills/skill", dir / "skills/stage", warnings).has_value());
    EXPECT_FALSE(stdfs::is_symlink(dir / "skills/skill"));
    EXPECT_EQ(file_content(dir / "skills/skill/SKILL.md"), "new");
    EXPECT_EQ(file_content(working_copy + "/SKILL.md"), "mine");
}

TEST_F(NativeFileSystemTest, ReplaceTreeWithMissingStagingKeepsTarget) {
    put_file(dir / "skill/SKILL.md", "old");
    // The staging path is missing, so the call fails with ENOENT and the old tree keeps its
    // content.
    auto replaced = fs.replace_tree(dir / "skill", dir / "absent", warnings);
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().message(), "No such file or directory (os error 2)");
    EXPECT_THAT(sorted_names(dir.path()), ElementsAre("skill"));
    EXPECT_EQ(file_content(dir / "skill/SKILL.md"), "old");
}

// Moves a path's modification time back by the given hours. In the reaping test, entries aged two
// hours are removed, while one left at the current time is kept.
void age_by_hours(const std::string& path, int hours) {
    const auto when = stdfs::file_time_type::clock::now() - std::chrono::hours(hours);
    stdfs::last_write_time(path, when);
}

TEST_F(NativeFileSystemTest, ReplaceTreeReapsOnlyOldSiblingsOfGoneProcessesOfThisHost) {
    // Forking a child that exits at once, then reaping it, yields a pid that belonged to a process
    // now gone.
    const pid_t child = ::fork();
    // _exit skips the child's atexit handlers and stdio flushing, which belong to the test
    // process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    // Leftover names follow the pattern ".<target>.mivora-tmp-<pid>-<counter>-<host
    // mark><suffix>". Each variant changes one part. Only dead is reaped. young is too recent,
    // elsewhere carries another host's mark and untagged has no mark. live names the still-running
    // parent and mine names this process. other belongs to a different target name.
    const std::string mark = host_mark();
    const std::string dead = fmt::format(".skill.mivora-tmp-{}-3-{}0badc0de", child, mark);
    const std::string young = fmt::format(".skill.mivora-tmp-{}-4-{}0badc0de", child, mark);
    // Picking between two marks guarantees this one always differs from host_mark().
    const std::string elsewhere = fmt::format(".skill.mivora-tmp-{}-5-{}0badc0de", child,
                                              mark == "00000000" ? "11111111" : "00000000");
    const std::string untagged = fmt::format(".skill.mivora-tmp-{}-6", child);
    const std::string live = fmt::format(".skill.mivora-tmp-{}-0-{}0badc0de", ::getppid(), mark);
    const std::string mine = fmt::format(".skill.mivora-tmp-{}-9-{}0badc0de", ::getpid(), mark);
    const std::string other = fmt::format(".other.mivora-tmp-{}-1-{}0badc0de", child, mark);
    for (const std::string& name : {dead, young, elsewhere, untagged, live, mine, other}) {
        put_file(dir / name + "/SKILL.md", "left over");
        // Every entry except young is aged past the reaping threshold.
        if (name != young) age_by_hours(dir / name, 2);
    }
    // A link with a reapable name is never followed.
    const std::string planted = fmt::format(".skill.mivora-tmp-{}-7-{}0badc0de", child, mark);
    put_file(dir / "outside/keep.txt", "keep");
    // This link has a reapable name and age-independent contents; it must survive, and so must the
    // file behind it.
    stdfs::create_directory_symlink(dir / "outside", dir / planted);
    put_file(dir / "skill/SKILL.md", "old");
    put_file(dir / "stage/SKILL.md", "new");
    ASSERT_TRUE(fs.replace_tree(dir / "skill", dir / "stage", warnings).has_value());
    // Everything is expected except dead and stage, which was renamed into skill.
    std::vector<std::string> expected{young, elsewhere, untagged, live, mine, other,
                                      planted, "outside", "skill"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_names(dir.path()), expected);
    EXPECT_EQ(file_content(dir / "outside/keep.txt"), "keep");
}

// The disk, except that removing a tree fails.
class StubbornFileSystem : public NativeFileSystem {
public:
    // Fails every call, including the one replace_tree makes on the old tree after the swap.
    Status remove_tree(const std::string&) override {
        return fail("Device or resource busy (os error 16)");
    }
};

TEST_F(NativeFileSystemTest, ReplaceTreeSucceedsWithAWarningWhenTheOldTreeStays) {
    StubbornFileSystem stubborn;
    put_file(dir / "skill/SKILL.md", "old");
    put_file(dir / "stage/SKILL.md", "new");
    auto replaced = stubborn.replace_tree(dir / "skill", dir / "stage", warnings);
    ASSERT_TRUE(replaced.has_value()) << replaced.error().message();
    EXPECT_EQ(file_content(dir / "skill/SKILL.md"), "new");
    // Replacement still succeeds, because the new tree is already in place. The removal failure
    // becomes exactly one warning that names the kept tree and carries the removal error.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("failed to remove the replaced tree "));
    EXPECT_THAT(warnings[0], HasSubstr(": Device or resource busy (os error 16)"));
}

// One link planted below dir/skills and a write that would pass through it, with the expected
// refusal.
struct WriteBelowCase {
    const char* label;
    const char* relative;  // written below dir/skills with the link planted first
    const char* link;      // relative to dir/skills, pointing to dir/outside
    bool overwrite;
    const char* error;     // with {} for the path that is refused
};

// gtest prints the parameter as its label in failure output instead of dumping raw struct bytes.
void PrintTo(const WriteBelowCase& c, std::ostream* out) { *out << c.label; }

class WriteBelowTest : public ::testing::TestWithParam<WriteBelowCase> {};

TEST_P(WriteBelowTest, NeverFollowsALinkBelowTheRoot) {
    const WriteBelowCase& c = GetParam();
    TempDir dir;
    NativeFileSystem fs;
    put_file(dir / "outside/run.sh", "outside");
    stdfs::create_directories(dir / "skills/demo");
    const std::string link = dir / "skills" + "/" + c.link;
    // The link's kind follows its name: names ending in "dangling" point nowhere, names ending in
    // ".sh" point to the outside file, and all others point to the outside directory.
    if (std::string_view(c.link).ends_with("dangling")) {
        stdfs::create_symlink(dir / "nowhere", link);
    } else if (std::string_view(c.link).ends_with(".sh")) {
        stdfs::create_symlink(dir / "outside/run.sh", link);
    } else {
        stdfs::create_directory_symlink(dir / "outside", link);
    }
    auto written = fs.write_below(dir / "skills", c.relative, "mine", c.overwrite);
    ASSERT_FALSE(written.has_value());
    // fmt::runtime is needed because the format string comes from the table, not from a literal
    // checked at compile time.
    EXPECT_EQ(written.error().message(), fmt::format(fmt::runtime(c.error), link));
    // Nothing may reach outside the root: outside gains no entry, run.sh keeps its content, and
    // the dangling target is not created.
    EXPECT_THAT(sorted_names(dir / "outside"), ElementsAre("run.sh"));
    EXPECT_EQ(file_content(dir / "outside/run.sh"), "outside");
    EXPECT_FALSE(stdfs::exists(dir / "nowhere"));
}

// Without overwrite, any link at the final name, even a dangling one, is refused as an existing
// file. With overwrite, or when the link sits at a directory on the way, the refusal names it as a
// symbolic link.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBelowTest,
    ::testing::Values(
        WriteBelowCase{"LinkedSubdirectory", "demo/scripts/run.sh", "demo/scripts", false,
                       "refusing to write through symbolic link: {}"},
        WriteBelowCase{"LinkedSubdirectoryOverwriting", "demo/scripts/run.sh", "demo/scripts",
                       true, "refusing to write through symbolic link: {}"},
        WriteBelowCase{"LinkedSkillDirectory", "linked/SKILL.md", "linked", false,
                       "refusing to write through symbolic link: {}"},
        WriteBelowCase{"LinkedFile", "demo/run.sh", "demo/run.sh", false,
                       "refusing to overwrite existing file: {}"},
        WriteBelowCase{"LinkedFileOverwriting", "demo/run.sh", "demo/run.sh", true,
                       "refusing to write through symbolic link: {}"},
        WriteBelowCase{"DanglingLink", "demo/dangling", "demo/dangling", false,
                       "refusing to overwrite existing file: {}"},
        WriteBelowCase{"DanglingLinkOverwriting", "demo/dangling", "demo/dangling", true,
                       "refusing to write through symbolic link: {}"}),
    [](const auto& info) { return std::string(info.param.label); });

// write_below creates every missing directory down to the file. Without overwrite a second write
// is refused; with overwrite the content is replaced.
TEST(WriteBelow, CreatesTheWayAndWritesExclusivelyOrOverwrites) {
    TempDir dir;
    NativeFileSystem fs;
    const std::string path = dir / "skills/demo/a/b/c.txt";
    ASSERT_TRUE(fs.write_below(dir / "skills", "demo/a/b/c.txt", "one", false).has_value());
    EXPECT_EQ(file_content(path), "one");
    auto refused = fs.write_below(dir / "skills", "demo/a/b/c.txt", "two", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "refusing to overwrite existing file: " + path);
    ASSERT_TRUE(fs.write_below(dir / "skills", "demo/a/b/c.txt", "2", true).has_value());
    EXPECT_EQ(file_content(path), "2");
}

// Only relative paths get the current directory prefixed, and no normalisation happens: ".."
// stays, and "~" is not expanded.
TEST_F(NativeFileSystemTest, ResolveJoinsOnlyRelativePaths) {
    const std::string cwd = stdfs::current_path().string();
    EXPECT_EQ(fs.resolve("a/../b").value(), cwd + "/a/../b");
    EXPECT_EQ(fs.resolve("/x/../y").value(), "/x/../y");
    EXPECT_EQ(fs.resolve("~/skills").value(), cwd + "/~/skills");
}

// Identity follows links, so a link and its target compare equal while a separate directory
// differs. The result is an outer expected holding an optional, and a missing path fails at the
// outer level.
TEST_F(NativeFileSystemTest, IdentityIsTheSameThroughALink) {
    stdfs::create_directory(dir / "real");
    stdfs::create_directory_symlink("real", dir / "alias");
    stdfs::create_directory(dir / "other");
    auto real = fs.identity(dir / "real");
    auto alias = fs.identity(dir / "alias");
    auto other = fs.identity(dir / "other");
    ASSERT_TRUE(real && alias && other);
    ASSERT_TRUE(real->has_value());
    EXPECT_EQ(**real, **alias);
    EXPECT_NE(**real, **other);
    EXPECT_FALSE(fs.identity(dir / "missing").has_value());
}

// is_real_directory is true only for an actual directory, not for a link to one; all three entries
// are still returned.
TEST(ReadDirectoryEntries, TypesEntriesWithoutFollowingLinks) {
    TempDir dir;
    stdfs::create_directory(dir / "real");
    stdfs::create_directory_symlink("real", dir / "link");
    put_file(dir / "file", "");
    auto entries = read_directory_entries(dir.path());
    ASSERT_TRUE(entries.has_value());
    std::vector<std::string> directories;
    for (const DirectoryEntry& entry : *entries) {
        if (entry.is_real_directory) directories.push_back(entry.name);
    }
    EXPECT_THAT(directories, ElementsAre("real"));
    EXPECT_EQ(entries->size(), 3u);
}

// Valid UTF-8 passes unchanged. A lone invalid byte, a sequence cut off at the end, and a lead
// byte followed by a non-continuation byte are each replaced once. In the last case the byte that
// broke the sequence is kept.
TEST(LossyUtf8, ReplacesEachBadSequence) {
    EXPECT_EQ(lossy_utf8("plain"), "plain");
    EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(lossy_utf8("a\xff" "b\xfe"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("cut\xe2\x82"), "cut\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("\xe2\x28"), "\xEF\xBF\xBD(");
}

}  // namespace
}  // namespace mivora::fs
