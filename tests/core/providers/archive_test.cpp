/*
 * Tests read_repository_archive, which turns a gzip-compressed tar stream into a map from path to
 * content, and normalize_repository_path on its own. Archives are built in memory with the tar_gz,
 * file, directory, symlink and hardlink helpers. Each is read under two rule sets:
 * data_center_rules sets the entry count, per-file and total byte limits, while github_rules sets
 * only the total. The cases cover dropping the top directory, which entry kinds become files, path
 * safety, each limit at its exact edge, and failure on corrupt input.
 */
#include "core/providers/archive.hpp"

#include <gtest/gtest.h>

#include "core/providers/snapshot.hpp"
#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;

using Files = std::map<std::string, std::string>;

// Sets all three limits positionally, in the aggregate's member order.
ArchiveRules data_center_rules() {
    return {kMaxArchiveEntries, kMaxFileBytes, kMaxTotalBytes};
}

// Only the total is set; the tests below show that the remaining defaults impose no per-file or
// entry-count bound.
ArchiveRules github_rules() {
    ArchiveRules rules;
    rules.max_total_bytes = kMaxTotalBytes;
    return rules;
}

// The first path component is always dropped, so the one-component pax-at-top yields nothing.
// Symlink, hardlink, device (type 3) and FIFO (type 6) entries are skipped, and a backslash is an
// ordinary character. A repeated name keeps the later content, and a NUL type byte counts as a
// regular file.
TEST(RepositoryArchive, DropsTopDirectoryAndKeepsOnlyRegularFiles) {
    auto archive = tar_gz(
        {directory("acme-skills-1a2b3c4/"),
         file("acme-skills-1a2b3c4/review/SKILL.md", "---\nname: review\n---\n"),
         file("pax-at-top", "one component"),
         symlink("acme-skills-1a2b3c4/link/SKILL.md", "/etc/passwd"),
         hardlink("acme-skills-1a2b3c4/hard/SKILL.md", "acme-skills-1a2b3c4/review/SKILL.md"),
         {"acme-skills-1a2b3c4/dev", "", '3', std::nullopt, ""},
         {"acme-skills-1a2b3c4/fifo", "", '6', std::nullopt, ""},
         file("acme-skills-1a2b3c4/a\\b.txt", "backslash stays a name"),
         file("acme-skills-1a2b3c4/dup", "first"),
         file("acme-skills-1a2b3c4/dup", "second"),
         {"acme-skills-1a2b3c4/old-style", "nul type", '\0', std::nullopt, ""}});
    for (const auto& rules : {data_center_rules(), github_rules()}) {
        auto files = read_repository_archive(archive, rules);
        ASSERT_TRUE(files.has_value()) << files.error().message();
        EXPECT_EQ(*files, (Files{{"a\\b.txt", "backslash stays a name"},
                                 {"dup", "second"},
                                 {"old-style", "nul type"},
                                 {"review/SKILL.md", "---\nname: review\n---\n"}}));
    }
}

// Content passes through byte for byte, NUL and 0xFF included, while an invalid byte in a name
// becomes the UTF-8 replacement character.
TEST(RepositoryArchive, KeepsBinaryFilesAndNamesLossy) {
    const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
    auto archive = tar_gz({file("top/logo.png", png), file("top/readme.md", "caf\xC3\xA9"),
                           file("top/na\xFFme.txt", "text")});
    for (const auto& rules : {data_center_rules(), github_rules()}) {
        auto files = read_repository_archive(archive, rules);
        ASSERT_TRUE(files.has_value()) << files.error().message();
        EXPECT_EQ(*files, (Files{{"logo.png", png},
                                 {"na\xEF\xBF\xBDme.txt", "text"},
                                 {"readme.md", "caf\xC3\xA9"}}));
    }
}

struct UnsafeCase {
    std::string name;
    std::string quoted;
};

class RefusesUnsafeEntry : public testing::TestWithParam<UnsafeCase> {};

// The quoted path is the name with its top directory already dropped.
TEST_P(RefusesUnsafeEntry, ForEveryProvider) {
    auto archive = tar_gz({file("top/ok.md", "ok"), file(GetParam().name, "evil")});
    for (const auto& rules : {data_center_rules(), github_rules()}) {
        auto files = read_repository_archive(archive, rules);
        ASSERT_FALSE(files.has_value());
        EXPECT_EQ(files.error().message(),
                  "repository response contains an unsafe path: " + GetParam().quoted);
    }
}

// After the top directory is removed, each name has a .. segment, an empty segment or a . segment;
// top/.. reduces to a bare ..
INSTANTIATE_TEST_SUITE_P(Paths, RefusesUnsafeEntry,
                         testing::Values(UnsafeCase{"top/../etc/x", "../etc/x"},
                                         UnsafeCase{"top/a/../../x", "a/../../x"},
                                         UnsafeCase{"top/a//b", "a//b"},
                                         UnsafeCase{"top/./a", "./a"}, UnsafeCase{"top/..", ".."}));

TEST(RepositoryArchive, AbsoluteNamesCannotEscape) {
    // The first component is always dropped, so an absolute name loses its root.
    auto files = read_repository_archive(tar_gz({file("/etc/passwd", "x")}), github_rules());
    ASSERT_TRUE(files.has_value()) << files.error().message();
    EXPECT_EQ(*files, (Files{{"etc/passwd", "x"}}));
}

// kMaxFileBytes is 10485760 going by the expected message, and a file of exactly that size is
// accepted.
TEST(RepositoryArchive, FileOfExactlyTheLimitIsAcceptedOneMoreIsNot) {
    std::string limit(kMaxFileBytes, 'a');
    auto ok = read_repository_archive(tar_gz({file("top/big", limit)}), data_center_rules());
    ASSERT_TRUE(ok.has_value()) << ok.error().message();
    EXPECT_EQ(ok->at("big").size(), kMaxFileBytes);

    // Checked on the declared size, before any content is read.
    auto too_big = read_repository_archive(
        tar_gz({{"top/dir/big", "", '0', kMaxFileBytes + 1, ""}}), data_center_rules());
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error().message(),
              "repository archive entry dir/big exceeds maximum 10485760 bytes");
}

TEST(RepositoryArchive, TotalIsBoundedWhileStreamingForEveryProvider) {
    // The bomb declares kMaxTotalBytes of content, so together with the one-byte a the archive is
    // one byte over the total.
    auto archive = tar_gz({file("top/a", "1"), {"top/bomb", "", '0', kMaxTotalBytes, ""}});
    auto data_center = read_repository_archive(archive, data_center_rules());
    ASSERT_FALSE(data_center.has_value());
    // The per-file limit comes first for one huge entry.
    EXPECT_EQ(data_center.error().message(),
              "repository archive entry bomb exceeds maximum 10485760 bytes");

    // With no per-file bound, the GitHub rules reach the total limit, 524288000 bytes by the
    // message, instead.
    auto github = read_repository_archive(archive, github_rules());
    ASSERT_FALSE(github.has_value());
    EXPECT_EQ(github.error().message(), "repository archive exceeds maximum 524288000 bytes");

    // Sizes up to the total are fine for GitHub: no per-file bound there.
    auto large = read_repository_archive(
        tar_gz({file("top/a", std::string(kMaxFileBytes + 10, 'x'))}), github_rules());
    ASSERT_TRUE(large.has_value()) << large.error().message();
}

// Directory entries produce no files but still count: kMaxArchiveEntries of them pass and one more
// fails under the data center rules. Under the GitHub rules there is no count limit.
TEST(RepositoryArchive, EntryCountIncludesEveryKind) {
    std::vector<TarMember> members;
    for (std::uint64_t i = 0; i < kMaxArchiveEntries; ++i) {
        members.push_back(directory("top/d" + std::to_string(i) + "/"));
    }
    auto at_limit = read_repository_archive(tar_gz(members), data_center_rules());
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();

    members.push_back(directory("top/one-more/"));
    auto over = read_repository_archive(tar_gz(members), data_center_rules());
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(), "repository archive exceeds maximum 100000 entries");

    EXPECT_TRUE(read_repository_archive(tar_gz(members), github_rules()).has_value());
}

TEST(RepositoryArchive, CorruptAndTruncatedInputFailsWithReaderMessage) {
    std::string good = tar_gz({file("top/SKILL.md", std::string(4000, 'k'))});
    std::string raw_tar = tar({file("top/SKILL.md", "x")});
    // Covers empty input, non-gzip bytes, a gzip stream cut in half, an uncompressed tar, gzip
    // around non-tar text and a tar truncated at 700 bytes inside gzip. Only a non-empty message
    // is required, since the wording comes from the reader.
    for (const std::string& bad :
         {std::string(), std::string("not an archive at all"), good.substr(0, good.size() / 2),
          raw_tar, gzip("plain text, not a tar stream"), gzip(raw_tar.substr(0, 700))}) {
        auto files = read_repository_archive(bad, data_center_rules());
        ASSERT_FALSE(files.has_value());
        EXPECT_FALSE(files.error().message().empty());
    }
}

struct NormalizeCase {
    std::string input;
    std::optional<std::string> expected;  // nullopt: unsafe
};

class NormalizesRepositoryPath : public testing::TestWithParam<NormalizeCase> {};

// Unsafe inputs are quoted unchanged in the message.
TEST_P(NormalizesRepositoryPath, ByRule) {
    auto result = normalize_repository_path(GetParam().input);
    if (GetParam().expected) {
        ASSERT_TRUE(result.has_value()) << result.error().message();
        EXPECT_EQ(*result, *GetParam().expected);
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(),
                  "repository response contains an unsafe path: " + GetParam().input);
    }
}

// Leading and trailing slashes are stripped and an empty result becomes a lone dot, which is
// allowed. Backslashes are not separators, so a\..\b is kept. A .. or . segment, or an empty
// segment between names, is unsafe.
INSTANTIATE_TEST_SUITE_P(Rule, NormalizesRepositoryPath,
                         testing::Values(NormalizeCase{"/docs/readme.md/", "docs/readme.md"},
                                         NormalizeCase{"", "."}, NormalizeCase{"///", "."},
                                         NormalizeCase{".", "."}, NormalizeCase{"/./", "."},
                                         NormalizeCase{"a\\..\\b", "a\\..\\b"},
                                         NormalizeCase{"docs/../secret", {}},
                                         NormalizeCase{"docs//x", {}}, NormalizeCase{"..", {}},
                                         NormalizeCase{"a/./b", {}}, NormalizeCase{"./a", {}}));

}  // namespace
}  // namespace mivora::providers
