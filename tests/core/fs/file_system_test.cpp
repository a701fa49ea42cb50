/*
 * Tests the helpers layered over a FileSystem: the UTF-8 check in read_text, write_text,
 * write_file with its overwrite and link rules, the hidden sibling staging names, split_path and
 * join_path. Most tests use NativeFileSystem on a TempDir. Two subclasses intercept virtual calls:
 * one records the order in which write_file issues them, and the other creates a directory link at
 * the first staging directory that make_sibling_temp_dir asks for. This lets the tests check that
 * staging never takes a name that already exists.
 */
#include "core/fs/file_system.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "support/temp_dir.hpp"

namespace mivora::fs {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::put_file;
using mivora::testing::TempDir;
using ::testing::ElementsAre;

// reason is the expected text after "invalid UTF-8 in <path>: ", or empty when the bytes must be
// read back unchanged.
struct Utf8Case {
    const char* name;
    std::string bytes;
    const char* reason;  // "" for valid text
};

class ReadTextTest : public ::testing::TestWithParam<Utf8Case> {};

// A reason of the form "of N bytes from index I" gives the length of the bad sequence and where it
// starts. A sequence cut off by the end of the file is reported as "incomplete" instead.
TEST_P(ReadTextTest, NamesTheFirstBadSequence) {
    TempDir dir;
    const std::string path = dir / "SKILL.md";
    put_file(path, GetParam().bytes);
    NativeFileSystem fs;
    auto text = read_text(fs, path);
    // A first character of '\0' means an empty reason, so this row must read back successfully.
    if (*GetParam().reason == '\0') {
        ASSERT_TRUE(text.has_value()) << text.error().message();
        EXPECT_EQ(*text, GetParam().bytes);
    } else {
        ASSERT_FALSE(text.has_value());
        EXPECT_EQ(text.error().message(),
                  fmt::format("invalid UTF-8 in {}: {}", path, GetParam().reason));
    }
}

// A byte order mark is kept in the text, not stripped. A bad byte after a good start shortens the
// reported sequence to the bytes that came before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTextTest,
    ::testing::Values(
        Utf8Case{"Ascii", "plain", ""},
        Utf8Case{"FourByteAndBom", "\xef\xbb\xbf\xf0\x9f\x98\x80 ok", ""},
        Utf8Case{"StrayByte", "ab\xff", "invalid utf-8 sequence of 1 bytes from index 2"},
        Utf8Case{"BadSecondByte", "\xe2\x28\xa1", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"BadThirdByte", "x\xf0\x9f\x28", "invalid utf-8 sequence of 2 bytes from index 1"},
        Utf8Case{"Overlong", "\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"Surrogate", "\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"AboveUnicode", "\xf4\x90\x80\x80",
                 "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"CutOff", "abc\xe2\x82", "incomplete utf-8 byte sequence from index 3"},
        Utf8Case{"LoneLeadAtEnd", "\xf0", "incomplete utf-8 byte sequence from index 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The string's bytes are written as given, including the newline, with nothing added or converted.
TEST(WriteText, WritesTheBytesOfTheText) {
    TempDir dir;
    NativeFileSystem fs;
    ASSERT_TRUE(write_text(fs, dir / "t", "caf\xc3\xa9\n").has_value());
    EXPECT_EQ(file_content(dir / "t"), "caf\xc3\xa9\n");
}

// write_file creates the missing parent directories, refuses an existing file unless overwrite is
// true, and leaves the old content in place when it refuses.
TEST(WriteFile, CreatesParentsAndGuardsExistingFiles) {
    TempDir dir;
    NativeFileSystem fs;
    const std::string path = dir / "skill/scripts/deep/run.sh";
    ASSERT_TRUE(write_file(fs, path, "one", false).has_value());
    EXPECT_EQ(file_content(path), "one");

    auto refused = write_file(fs, path, "two", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "refusing to overwrite existing file: " + path);
    EXPECT_EQ(file_content(path), "one");

    ASSERT_TRUE(write_file(fs, path, "two", true).has_value());
    EXPECT_EQ(file_content(path), "two");
}

// A dangling link counts as an existing file for the no-overwrite check. With overwrite, the link
// is still refused, and its target is never created.
TEST(WriteFile, CountsADanglingLinkAsExistingAndNeverWritesThroughIt) {
    TempDir dir;
    NativeFileSystem fs;
    stdfs::create_symlink(dir / "target", dir / "link");
    auto refused = write_file(fs, dir / "link", "x", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "refusing to overwrite existing file: " + (dir / "link"));
    auto overwriting = write_file(fs, dir / "link", "x", true);
    ASSERT_FALSE(overwriting.has_value());
    EXPECT_EQ(overwriting.error().message(),
              "refusing to write through symbolic link: " + (dir / "link"));
    EXPECT_FALSE(stdfs::exists(dir / "target"));
}

// A file system without links, like a host object: write_file keeps to the
// plain make_dir, exists, write_bytes calls.
class RecordingFileSystem : public NativeFileSystem {
public:
    // Reports that no path is a link, so write_file takes the path that needs no link checks.
    Result<bool> is_link(const std::string&) override { return false; }
    Status write_below(const std::string& root, std::string_view relative, std::string_view data,
                       bool overwrite) override {
        // Calls the FileSystem base version of write_below rather than NativeFileSystem's
        // override.
        return FileSystem::write_below(root, relative, data, overwrite);
    }
    Status make_dir(const std::string& path, bool parents, bool exist_ok) override {
        calls.push_back("make_dir " + path);
        return NativeFileSystem::make_dir(path, parents, exist_ok);
    }
    Result<bool> exists(const std::string& path) override {
        calls.push_back("exists " + path);
        return NativeFileSystem::exists(path);
    }
    Status write_bytes(const std::string& path, std::string_view data) override {
        calls.push_back("write_bytes " + path);
        return NativeFileSystem::write_bytes(path, data);
    }
    // Each intercepted call appended as "<operation> <path>", in call order.
    std::vector<std::string> calls;
};

TEST(WriteFile, OnAFileSystemWithoutLinksUsesThePlainOperations) {
    TempDir dir;
    RecordingFileSystem fs;
    const std::string path = dir / "skill/run.sh";
    ASSERT_TRUE(write_file(fs, path, "x", false).has_value());
    // The expected order is make_dir on the parent, exists on the target, then write_bytes. The
    // second write, without overwrite, must fail and leave "x" in place.
    EXPECT_THAT(fs.calls, ElementsAre("make_dir " + (dir / "skill"), "exists " + path,
                                      "write_bytes " + path));
    EXPECT_FALSE(write_file(fs, path, "y", false).has_value());
    EXPECT_EQ(file_content(path), "x");
}

// Plants a link at the first staging name asked for, as an attacker who
// guessed it would.
class PlantingFileSystem : public NativeFileSystem {
public:
    // outside is the directory that the planted link points to.
    explicit PlantingFileSystem(std::string outside) : outside_(std::move(outside)) {}
    Status make_dir(const std::string& path, bool parents, bool exist_ok) override {
        // Only the first make_dir without parents is treated as a staging request. The link is
        // created at that path before the real make_dir runs, so that call meets a name that
        // already exists.
        if (planted.empty() && !parents) {
            planted = path;
            stdfs::create_directory_symlink(outside_, path);
        }
        return NativeFileSystem::make_dir(path, parents, exist_ok);
    }
    // Path of the planted link; empty until the first staging request.
    std::string planted;

private:
    std::string outside_;
};

// make_sibling_temp_dir must move past the taken name, leave the planted link where it is, and
// return a real directory. The new name must parse back, under the "demo" prefix, to this
// process's pid and host mark.
TEST(MakeSiblingTempDir, NeverTakesANameThatStands) {
    TempDir dir;
    stdfs::create_directories(dir / "skills");
    stdfs::create_directories(dir / "outside");
    PlantingFileSystem fs(dir / "outside");
    auto made = make_sibling_temp_dir(fs, dir / "skills/demo");
    ASSERT_TRUE(made.has_value()) << made.error().message();
    EXPECT_NE(*made, fs.planted);
    EXPECT_TRUE(stdfs::is_symlink(fs.planted));
    EXPECT_TRUE(stdfs::is_directory(*made));
    EXPECT_FALSE(stdfs::is_symlink(*made));
    auto parsed = parse_sibling_temp_name(split_path(*made)->name, sibling_temp_prefix("demo"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->pid, ::getpid());
    EXPECT_EQ(parsed->host_mark, host_mark());
    EXPECT_TRUE(is_sibling_temp_name(split_path(*made)->name));
}

struct SiblingCase {
    const char* path;
    // When ok is true, the result must start with prefix, then the pid and "-", then at least one
    // digit.
    const char* prefix;  // expected result before "{pid}-{counter}", or the error
    bool ok;
};

class SiblingTempPathTest : public ::testing::TestWithParam<SiblingCase> {};

TEST_P(SiblingTempPathTest, NamesAHiddenSiblingOrRefuses) {
    auto sibling = sibling_temp_path(GetParam().path);
    if (GetParam().ok) {
        ASSERT_TRUE(sibling.has_value()) << sibling.error().message();
        const std::string expected = fmt::format("{}{}-", GetParam().prefix, ::getpid());
        EXPECT_EQ(sibling->substr(0, expected.size()), expected);
        // find_first_of checks only that some digit follows the pid and dash, not that the rest is
        // entirely digits.
        EXPECT_NE(sibling->find_first_of("0123456789", expected.size()), std::string::npos);
    } else {
        ASSERT_FALSE(sibling.has_value());
        EXPECT_EQ(sibling.error().message(), GetParam().prefix);
    }
}

// The staging name is the destination's last name with a leading "." and a ".mivora-tmp-" suffix,
// placed in the same parent, and a trailing slash is ignored. "/" and the empty path have no
// parent, and a name of ".", ".." or one that is not valid UTF-8 is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SiblingTempPathTest,
    ::testing::Values(
        SiblingCase{"/skills/demo", "/skills/.demo.mivora-tmp-", true},
        SiblingCase{"/skills/demo/", "/skills/.demo.mivora-tmp-", true},
        SiblingCase{"/demo", "/.demo.mivora-tmp-", true},
        SiblingCase{"demo", ".demo.mivora-tmp-", true},
        SiblingCase{"/", "skill destination has no parent: /", false},
        SiblingCase{"", "skill destination has no parent: ", false},
        SiblingCase{"/skills/..", "skill destination has no valid name: /skills/..", false},
        SiblingCase{"/skills/.", "skill destination has no valid name: /skills/.", false},
        SiblingCase{"/skills/bad\xff", "skill destination has no valid name: /skills/bad\xff",
                    false}));

// The counter after the pid changes between calls, so the same destination gets a fresh name each
// time.
TEST(SiblingTempPath, NeverRepeatsWithinTheProcess) {
    auto first = sibling_temp_path("/skills/demo");
    auto second = sibling_temp_path("/skills/demo");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

struct SplitCase {
    const char* path;
    bool has_parent;
    const char* parent;
    const char* name;
};

class SplitPathTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPathTest, FindsParentAndName) {
    auto split = split_path(GetParam().path);
    ASSERT_EQ(split.has_value(), GetParam().has_parent);
    if (split) {
        EXPECT_EQ(split->parent, GetParam().parent);
        EXPECT_EQ(split->name, GetParam().name);
    }
}

// Trailing and repeated slashes are dropped before splitting. A name directly under "/" has "/" as
// its parent, a bare name has an empty parent, and ".." is returned as a name. "/" and the empty
// path give no split.
INSTANTIATE_TEST_SUITE_P(Cases, SplitPathTest,
                         ::testing::Values(SplitCase{"/a/b", true, "/a", "b"},
                                           SplitCase{"/a//b//", true, "/a", "b"},
                                           SplitCase{"/a", true, "/", "a"},
                                           SplitCase{"a", true, "", "a"},
                                           SplitCase{"a/..", true, "a", ".."},
                                           SplitCase{"/", false, "", ""},
                                           SplitCase{"", false, "", ""}));

// The fs join_path adds one "/" only where neither side supplies one, and returns the other side
// unchanged when one side is empty.
TEST(JoinPath, AddsOneSeparator) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
    EXPECT_EQ(join_path("a/", "b/c"), "a/b/c");
    EXPECT_EQ(join_path("", "b"), "b");
    EXPECT_EQ(join_path("a", ""), "a");
}

}  // namespace
}  // namespace mivora::fs
