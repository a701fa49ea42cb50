/*
 * Runs a separate helper program whose update checks hang, and requires it to exit on its own
 * quickly. run_with_deadline forks and execs the helper with stdout piped back, then polls for its
 * exit. It kills the helper once the deadline passes.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace mivora::updates {
namespace {

using namespace std::chrono_literals;

// The process ends within the deadline; its wait status, or -1 after a kill.
int run_with_deadline(const std::string& tool, std::chrono::milliseconds deadline,
                      std::string& output) {
    int out[2];
    // -2 marks a failed pipe, distinct from the -1 of a kill and from any wait status.
    if (pipe(out) != 0) return -2;
    pid_t child = fork();
    if (child == 0) {
        // In the child, stdout goes into the pipe; 127 becomes the exit code if exec fails.
        dup2(out[1], 1);
        close(out[0]);
        execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    auto end = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    // WNOHANG polls every 10 ms. Past the deadline the child is killed and then reaped, so no
    // zombie is left.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            close(out[0]);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
    close(out[0]);
    return status;
}

TEST(UpdateChecksExit, AProcessWithHangingChecksEndsAtOnce) {
    std::string output;
    // The transfers would wait 30 seconds for their time-out.
    int status = run_with_deadline(std::string(MIVORA_TEST_TOOLS_DIR) + "/update_exit", 5s, output);
    ASSERT_NE(status, -1) << "the process waited for its checks";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The helper must have printed exactly "waiting" before exiting with status 0.
    EXPECT_EQ(output, "waiting\n");
}

}  // namespace
}  // namespace mivora::updates
