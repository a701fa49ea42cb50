/*
 * Tests the libcurl-backed HttpTransport against a real local HTTP server started as a child
 * process. The server's first output line is its base URL, and it runs until its standard input
 * closes. One plain-HTTP server is shared by the whole suite, while each test makes a fresh
 * transport. The tests cover header and query encoding, the default user agent, error messages for
 * status codes and connection failures, refusal of control characters in header values, body
 * limits, redirect limits, the scheme allowlist and certificate checks. url_with_query is tested
 * on its own.
 */
#include "core/providers/curl_transport.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>

namespace mivora::providers {
namespace {

// The fake provider server from the Python tests, run as a child process
// that prints its base URL and serves until its standard input closes.
class FakeServerProcess {
public:
    // If starting the server fails, url_ stays empty; callers check that before use.
    explicit FakeServerProcess(bool tls) {
        std::filesystem::path script =
            std::filesystem::path(__FILE__).parent_path() / "../../python/fake_providers.py";
        int in[2], out[2];
        // If a pipe cannot be created, the constructor returns with pid_ at -1, so the destructor
        // neither waits nor kills.
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        // In the child, the pipes are wired onto standard input and output. Closing the unused
        // ends lets the child see EOF once the parent closes stdin_.
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            // When tls is false, the nullptr ends the argument list early, so the script runs with
            // no flag.
            execlp("python3", "python3", script.c_str(), tls ? "--tls" : nullptr, nullptr);
            // This is reached only if execlp fails. _exit leaves the child without running the
            // parent's atexit handlers or flushing its stdio buffers.
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        // Bounded wait for the first line: certificate generation may take a moment.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Reading stops at the first newline, at EOF or an error, or after 30 seconds. The
        // one-second poll timeout makes the loop recheck the deadline at least once per second.
        while (url_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{stdout_, POLLIN, 0};
            if (poll(&fd, 1, 1000) <= 0) continue;
            char buffer[256];
            ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n <= 0) break;
            url_.append(buffer, static_cast<size_t>(n));
        }
        // Only the first line is kept as the URL. Without a newline the URL is cleared, which
        // marks the start as failed.
        if (auto newline = url_.find('\n'); newline != std::string::npos) {
            url_.resize(newline);
        } else {
            url_.clear();
        }
    }

    // Closing stdin_ asks the server to exit. The destructor then waits up to 50 × 100 ms, or 5
    // seconds, before forcing a SIGKILL and reaping the child.
    ~FakeServerProcess() {
        if (stdin_ >= 0) close(stdin_);
        if (stdout_ >= 0) close(stdout_);
        if (pid_ > 0) {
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

class CurlTransportTest : public testing::Test {
protected:
    // The server starts once per suite and is deleted in TearDownTestSuite, so every test shares
    // its port.
    static void SetUpTestSuite() { server_ = new FakeServerProcess(false); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_FALSE(server_->url().empty()) << "fake server did not start";
        // Each test builds its own transport from default settings, so no state carries over
        // between tests.
        auto made = make_native_transport(ClientSettings{});
        ASSERT_TRUE(made.has_value()) << made.error().message();
        transport = std::move(*made);
    }

    std::string url(const std::string& path) const { return server_->url() + path; }

    static FakeServerProcess* server_;
    std::unique_ptr<HttpTransport> transport;
};

FakeServerProcess* CurlTransportTest::server_ = nullptr;

TEST_F(CurlTransportTest, SendsHeadersAndEncodedQueryInOrder) {
    // The tab in the authorization value is accepted, unlike the control characters refused in a
    // later test. The query values hold a space, '&' and '=', which the server must decode back
    // unchanged and in the given order.
    auto body = transport->get({url("/echo"),
                                {{"accept", "application/json"},
                                 {"user-agent", "mivora/0.0.38"},
                                 {"authorization", "Bearer se\tcret"}},
                                {{"at", "refs/heads/main"}, {"format", "tar.gz"}, {"q", "a b&c=d"}},
                                std::nullopt});
    ASSERT_TRUE(body.has_value()) << body.error().message();
    auto echo = nlohmann::json::parse(*body);
    EXPECT_EQ(echo["query"], nlohmann::json::parse(
                                 R"([["at","refs/heads/main"],["format","tar.gz"],["q","a b&c=d"]])"));
    std::map<std::string, std::string> headers;
    for (const auto& pair : echo["headers"]) headers[pair[0]] = pair[1];
    EXPECT_EQ(headers["accept"], "application/json");
    EXPECT_EQ(headers["user-agent"], "mivora/0.0.38");
    EXPECT_EQ(headers["authorization"], "Bearer se\tcret");
}

TEST_F(CurlTransportTest, DefaultUserAgentWithoutHeaders) {
    // Even with no headers at all, the transport sends its own user-agent.
    auto body = transport->get({url("/echo"), {}, {}, std::nullopt});
    ASSERT_TRUE(body.has_value()) << body.error().message();
    auto echo = nlohmann::json::parse(*body);
    bool found = false;
    for (const auto& pair : echo["headers"]) {
        // found reflects the last user-agent header the server reports.
        if (pair[0] == "user-agent") found = pair[1] == "mivora/0.0.38";
    }
    EXPECT_TRUE(found);
}

TEST_F(CurlTransportTest, ErrorStatusesNameStatusAndUrl) {
    for (int status : {400, 401, 404, 500, 503}) {
        std::string target = url("/status/" + std::to_string(status));
        auto body = transport->get({target, {}, {{"x", "1"}}, std::nullopt});
        ASSERT_FALSE(body.has_value());
        // The message carries the URL with its query appended; for 404 it reads "HTTP status 404
        // for URL <base>/status/404?x=1".
        EXPECT_EQ(body.error().message(), fmt::format("HTTP status {} for URL {}?x=1", status, target));
    }
}

TEST_F(CurlTransportTest, ControlCharactersInHeaderValuesSendNothing) {
    // Newline, NUL, carriage return and DEL are each refused before anything is sent. The message
    // names the header but never repeats its value.
    for (const std::string& value : std::vector<std::string>{"Bearer a\nx-injected: 1", std::string("Bearer a\0b", 10), "a\rb",
                              "\x7f"}) {
        auto body = transport->get({url("/echo"), {{"authorization", value}}, {}, std::nullopt});
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error().message(), "invalid HTTP header value for authorization");
        EXPECT_EQ(body.error().message().find("Bearer"), std::string::npos);
    }
}

// The server sends an endless body. A limit of N returns N + 1 bytes, so a limit of 0 yields 1
// byte, and the caller can tell the body was oversized. All four reads together must finish within
// 20 seconds.
TEST_F(CurlTransportTest, LimitedBodyStopsOnePastTheLimit) {
    // The server never ends this body: only an aborted read returns in time.
    auto start = std::chrono::steady_clock::now();
    for (std::uint64_t limit : {0ull, 1000ull, 65536ull, 1000000ull}) {
        auto body = transport->get({url("/endless"), {}, {}, limit});
        ASSERT_TRUE(body.has_value()) << body.error().message();
        EXPECT_EQ(body->size(), limit + 1);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(CurlTransportTest, FollowsAtMostTenRedirects) {
    EXPECT_TRUE(transport->get({url("/redirect/9"), {}, {}, std::nullopt}).has_value());
    // When the redirect chain is too long, the error names the URL that was first requested.
    auto too_many = transport->get({url("/redirect/10"), {}, {}, std::nullopt});
    ASSERT_FALSE(too_many.has_value());
    EXPECT_NE(too_many.error().message().find(url("/redirect/10")), std::string::npos);
}

TEST_F(CurlTransportTest, ConnectionFailureNamesUrl) {
    // The test expects nothing to be listening on loopback port 1, so the connection fails.
    auto body = transport->get({"http://127.0.0.1:1/x", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(body.error().message().starts_with("error sending request for URL http://127.0.0.1:1/x: "))
        << body.error().message();
}

TEST_F(CurlTransportTest, OnlyHttpSchemes) {
    // A file: URL is refused rather than read.
    auto body = transport->get({"file:///etc/passwd", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
}

// This test needs its own server because the shared suite server is plain HTTP. The self-signed
// certificate must be rejected, with "certificate" in the message.
TEST(CurlTransportTls, SelfSignedServerIsRefused) {
    FakeServerProcess server(true);
    ASSERT_TRUE(server.url().starts_with("https://")) << "TLS server did not start";
    auto transport = make_native_transport(ClientSettings{});
    ASSERT_TRUE(transport.has_value());
    auto body = (*transport)->get({server.url() + "/echo", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
    EXPECT_NE(body.error().message().find("certificate"), std::string::npos)
        << body.error().message();
}

// Empty pairs leave the URL untouched. '/' becomes %2F, the UTF-8 bytes of "é" are
// percent-encoded, an empty value keeps its '=', and an existing query is extended with '&'.
TEST(UrlWithQuery, AppendsEncodedPairs) {
    EXPECT_EQ(url_with_query("http://h/a", {}), "http://h/a");
    EXPECT_EQ(url_with_query("http://h/a", {{"k", "v/w"}, {"é", ""}}), "http://h/a?k=v%2Fw&%C3%A9=");
    EXPECT_EQ(url_with_query("http://h/a?page=2", {{"k", "v"}}), "http://h/a?page=2&k=v");
}

}  // namespace
}  // namespace mivora::providers
