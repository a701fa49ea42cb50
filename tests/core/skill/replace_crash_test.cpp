/*
 * Stress-tests replacing an installed skill under crashes. The replace_crash tool runs as a child
 * process and writes skill "demo" as a tree of kFiles files tagged "old" or "new". Complete runs
 * into separate directories first give the two reference trees. Then repeated runs into one skills
 * directory are killed with SIGKILL after random delays, and after each kill the destination must
 * equal one reference exactly. Meanwhile a reader thread checks that SKILL.md never disappears,
 * and a final discovery must ignore the staging trees the killed runs left.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/installed.hpp"
#include "support/temp_dir.hpp"

namespace mivora::skill {
namespace {

namespace stdfs = std::filesystem;
using mivora::testing::file_content;
using mivora::testing::TempDir;
using Tree = std::map<std::string, std::string>;

// kFiles is the count passed to the tool; the tool writes two more files per tree. kKills is the
// number of killed runs.
constexpr int kFiles = 300;
constexpr int kKills = 60;

// The child gets the skills directory, the tag and the file count as arguments.
pid_t start_replacement(const std::string& skills, const std::string& tag) {
    const std::string tool = std::string(MIVORA_TEST_TOOLS_DIR) + "/replace_crash";
    const std::string count = std::to_string(kFiles);
    // If exec fails, _exit(127) ends the child at once, so it never returns into the rest of the
    // test as a second copy.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(tool.c_str(), tool.c_str(), skills.c_str(), tag.c_str(), count.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Blocks until the child ends and returns the raw status for the WIFEXITED and WEXITSTATUS macros.
int wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Every file below root with its content; directories only through their files.
Tree read_tree(const std::string& root) {
    // A missing root gives an empty tree, which equals neither reference, so a vanished
    // destination fails the comparison.
    Tree tree;
    if (!stdfs::exists(root)) return tree;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            tree[stdfs::relative(entry.path(), root).string()] = file_content(entry.path());
        }
    }
    return tree;
}

// Runs one replacement to completion; a non-zero exit is recorded as a failure, but the tree is
// still returned.
Tree complete_tree(const std::string& scratch, const std::string& tag) {
    const int status = wait_for(start_replacement(scratch, tag));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return read_tree(scratch + "/demo");
}

TEST(ReplaceCrash, AKilledReplacementLeavesTheOldOrTheNewTreeWhole) {
    TempDir dir;
    // The references are built in their own directories so that they never share state with the
    // directory under test.
    const Tree old_tree = complete_tree(dir / "old", "old");
    const Tree new_tree = complete_tree(dir / "new", "new");
    ASSERT_EQ(old_tree.size(), static_cast<std::size_t>(kFiles) + 2);
    ASSERT_NE(old_tree, new_tree);

    // The first run installs the old tree; its duration bounds the random kill delays below.
    const std::string skills = dir / "skills";
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(complete_tree(skills, "old"), old_tree);
    const auto full_run = std::chrono::steady_clock::now() - started;

    // Beside the kills, a reader looks at the destination all the time: it
    // must never find it missing, not even between two steps of a swap.
    std::atomic<bool> stop{false};
    std::atomic<int> missing{0};
    // Calls stat in a tight loop and counts every failure, including a short gap between two
    // renames of a swap.
    std::jthread reader([&] {
        const std::string document = skills + "/demo/SKILL.md";
        struct stat info {};
        while (!stop) {
            if (::stat(document.c_str(), &info) != 0) ++missing;
        }
    });
    // The StopReader is declared after reader, so it is destroyed first. If an ASSERT returns
    // early, the flag is set before the jthread's destructor joins, and the join cannot hang.
    struct StopReader {
        std::atomic<bool>& stop;
        ~StopReader() { stop = true; }
    } stop_reader{stop};

    // A fixed seed makes the sequence of kill delays the same on every run.
    std::mt19937 random(20261211);
    // Delays are uniform between zero and one full run in microseconds, so kills land anywhere
    // from before the first step to after the last.
    std::uniform_int_distribution<long long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
    int finished = 0;
    std::string tag = "new";
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = start_replacement(skills, tag);
        ASSERT_GT(child, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        const int status = wait_for(child);
        // A child that beat the kill must have succeeded; counting these shows how many runs were
        // actually interrupted.
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << kill;
            ++finished;
        }
        const Tree now = read_tree(skills + "/demo");
        ASSERT_TRUE(now == old_tree || now == new_tree)
            << "run " << kill << " left a mixed tree of " << now.size() << " files";
        // The next run always writes the tree that is not there now, so every run has something to
        // replace.
        tag = now == old_tree ? "new" : "old";
    }
    stop = true;
    reader.join();
    EXPECT_EQ(missing, 0) << "the destination was missing while being replaced";
    // Most runs must have died somewhere inside, or the test shows nothing.
    EXPECT_LT(finished, kKills / 2);

    // One last complete run toward the other tree must succeed on top of whatever the kills left
    // and produce that tree exactly.
    const int status = wait_for(start_replacement(skills, tag));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_tree(skills + "/demo"), tag == "new" ? new_tree : old_tree);
    // Killed runs leave their staging trees; they are reaped only an hour
    // later, and until then no listing takes them for installed skills.
    fs::NativeFileSystem native;
    // Only "demo" may be discovered; any leftover staging tree must not appear as a second skill.
    auto discovered = discover_installed(native, skills);
    ASSERT_TRUE(discovered.has_value()) << discovered.error().message();
    EXPECT_EQ(discovered->size(), 1u);
}

}  // namespace
}  // namespace mivora::skill
