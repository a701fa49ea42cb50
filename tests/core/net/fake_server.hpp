/*
 * Starts a Python script as a child process with pipes on its standard input and output, and keeps
 * the first line it prints as the base URL. The constructor reports no error: callers detect a
 * failed start by an empty url(). The destructor closes the write end of the stdin pipe, which
 * tells the child to exit. It then reaps the child, or kills it if it lingers.
 */
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mivora::net::testing_support {

// The fake provider server from the Python tests, run as a child process
// that prints its base URL and serves until its standard input closes.
class FakeServerProcess {
  public:
    explicit FakeServerProcess(bool tls, const std::string& repositories_json = "") {
        std::filesystem::path script =
            std::filesystem::path(MIVORA_SOURCE_DIR) / "tests/python/fake_providers.py";
        int in[2], out[2];
        // If either pipe call fails, pid_ stays -1 and url() stays empty.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        // In the child the pipes replace stdin and stdout. The parent's ends are closed so that
        // the child sees end of input once the parent closes stdin_.
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<const char*> argv{"python3", script.c_str()};
            if (tls) argv.push_back("--tls");
            if (!repositories_json.empty()) {
                argv.push_back("--repos");
                argv.push_back(repositories_json.c_str());
            }
            argv.push_back(nullptr);
            execvp("python3", const_cast<char* const*>(argv.data()));
            // Reached only if execvp failed; _exit skips atexit handlers and flushing the stdio
            // buffers copied by fork.
            _exit(127);
        }
        // Closing the child's ends lets read see end of file once the child exits.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        // Bounded wait for the first line: certificate generation may take a moment.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (url_.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd fd{stdout_, POLLIN, 0};
            // The one-second poll timeout lets the loop recheck the deadline.
            if (poll(&fd, 1, 1000) <= 0) continue;
            char buffer[256];
            ssize_t n = read(stdout_, buffer, sizeof buffer);
            // End of file or a read error stops the wait early, possibly before any newline.
            if (n <= 0) break;
            url_.append(buffer, static_cast<size_t>(n));
        }
        // Only text before the first newline is kept; without a newline the partial text is
        // dropped so that url() reads empty.
        if (auto newline = url_.find('\n'); newline != std::string::npos) {
            url_.resize(newline);
        } else {
            url_.clear();
        }
    }

    ~FakeServerProcess() {
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
        if (pid_ > 0) {
            // Waits up to 50 × 100 ms = 5 seconds for the child to exit after its stdin closed,
            // then sends SIGKILL and waits without a timeout.
            for (int i = 0; i < 50; ++i) {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
                usleep(100000);
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& url() const { return url_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string url_;
};

}  // namespace mivora::net::testing_support
