/*
 * Runs the HttpTransport built by make_native_transport against a fake HTTP server that is a child
 * process. Each test builds a request of URL, header pairs, query pairs and an optional body
 * limit, calls get, and checks either the body the server echoes back as JSON or the exact error
 * message. SetUpTestSuite starts one shared plain-HTTP server before any SetUp runs, and each
 * SetUp makes a fresh transport from default settings. Only the TLS test starts its own server.
 */
#include "core/net/curl_transport.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <nlohmann/json.hpp>
#include <string>

#include "net/fake_server.hpp"

namespace mivora::net {
namespace {

class CurlTransportTest : public testing::Test {
  protected:
    // One server is shared by every test in the suite because starting the child and waiting for
    // its URL can take up to the constructor's 30 second deadline; false asks for plain HTTP.
    static void SetUpTestSuite() { server_ = new testing_support::FakeServerProcess(false); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        // An empty URL means the child printed no first line in time, so every later request would
        // fail for an unrelated reason.
        ASSERT_FALSE(server_->url().empty()) << "fake server did not start";
        auto made = make_native_transport(ClientSettings{});
        ASSERT_TRUE(made.has_value()) << made.error().message();
        transport = std::move(*made);
    }

    std::string url(const std::string& path) const { return server_->url() + path; }

    static testing_support::FakeServerProcess* server_;
    std::unique_ptr<HttpTransport> transport;
};

testing_support::FakeServerProcess* CurlTransportTest::server_ = nullptr;

// The query must arrive in the given order, with the space, ampersand and equals sign encoded so
// the echoed pairs decode back to a b&c=d. A tab inside a header value is accepted, unlike the
// control characters refused in a later test.
TEST_F(CurlTransportTest, SendsHeadersAndEncodedQueryInOrder) {
    auto body = transport->get({url("/echo"),
                                {{"accept", "application/json"},
                                 {"user-agent", std::string(kUserAgent)},
                                 {"authorization", "Bearer se\tcret"}},
                                {{"at", "refs/heads/main"}, {"format", "tar.gz"}, {"q", "a b&c=d"}},
                                std::nullopt});
    ASSERT_TRUE(body.has_value()) << body.error().message();
    auto echo = nlohmann::json::parse(*body);
    EXPECT_EQ(
        echo["query"],
        nlohmann::json::parse(R"([["at","refs/heads/main"],["format","tar.gz"],["q","a b&c=d"]])"));
    std::map<std::string, std::string> headers;
    // The echo lists headers as [name, value] pairs; the map keeps the last value for a repeated
    // name.
    for (const auto& pair : echo["headers"]) headers[pair[0]] = pair[1];
    EXPECT_EQ(headers["accept"], "application/json");
    EXPECT_EQ(headers["user-agent"], std::string(kUserAgent));
    EXPECT_EQ(headers["authorization"], "Bearer se\tcret");
}

TEST_F(CurlTransportTest, DefaultUserAgentWithoutHeaders) {
    auto body = transport->get({url("/echo"), {}, {}, std::nullopt});
    ASSERT_TRUE(body.has_value()) << body.error().message();
    auto echo = nlohmann::json::parse(*body);
    bool found = false;
    for (const auto& pair : echo["headers"]) {
        // found reflects only the last user-agent pair, so a later differing user-agent would make
        // the test fail.
        if (pair[0] == "user-agent") found = pair[1] == std::string(kUserAgent);
    }
    EXPECT_TRUE(found);
}

TEST_F(CurlTransportTest, ErrorStatusesNameStatusAndUrl) {
    for (int status : {400, 401, 404, 500, 503}) {
        std::string target = url("/status/" + std::to_string(status));
        auto body = transport->get({target, {}, {{"x", "1"}}, std::nullopt});
        ASSERT_FALSE(body.has_value());
        // The expected URL carries the encoded query, target plus ?x=1, so the message names the
        // URL actually requested.
        EXPECT_EQ(body.error().message(),
                  fmt::format("HTTP status {} for URL {}?x=1", status, target));
    }
}

TEST_F(CurlTransportTest, ControlCharactersInHeaderValuesSendNothing) {
    // Covers LF, an embedded NUL kept by the explicit length 10, CR and DEL; each must be refused
    // before anything is sent.
    for (const std::string& value : std::vector<std::string>{
             "Bearer a\nx-injected: 1", std::string("Bearer a\0b", 10), "a\rb", "\x7f"}) {
        auto body = transport->get({url("/echo"), {{"authorization", value}}, {}, std::nullopt});
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error().message(), "invalid HTTP header value for authorization");
        // The message names the header but must not contain its value, so a token never ends up in
        // an error.
        EXPECT_EQ(body.error().message().find("Bearer"), std::string::npos);
    }
}

TEST_F(CurlTransportTest, LimitedBodyStopsOnePastTheLimit) {
    // The server never ends this body: only an aborted read returns in time.
    auto start = std::chrono::steady_clock::now();
    // Each limit yields exactly limit + 1 bytes, e.g. 1000 gives 1001, which lets a caller tell an
    // over-limit body from one of exactly the limit; a zero limit still yields one byte.
    for (std::uint64_t limit : {0ull, 1000ull, 65536ull, 1000000ull}) {
        auto body = transport->get({url("/endless"), {}, {}, limit});
        ASSERT_TRUE(body.has_value()) << body.error().message();
        EXPECT_EQ(body->size(), limit + 1);
    }
    // The 20 second bound covers all four transfers together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(CurlTransportTest, CancellationEndsATransferInProgress) {
    CancellationFlag flag;
    ClientSettings settings;
    // The settings hold a pointer to flag; flag is declared before made, so it outlives the
    // transport.
    settings.cancellation = &flag;
    auto made = make_native_transport(settings);
    ASSERT_TRUE(made.has_value());
    auto start = std::chrono::steady_clock::now();
    // Cancels from another thread 300 ms into the transfer.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        flag.cancel();
    });
    // The server trickles for far longer than the test waits.
    auto body = (*made)->get({url("/slow"), {}, {}, std::nullopt});
    // Joined before any ASSERT can return early, since destroying a still joinable std::thread
    // calls std::terminate.
    canceller.join();
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().message(), kCancelledMessage);
    // Three seconds leaves room over the 300 ms delay while staying far below how long /slow runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // Once cancelled, no request is sent at all.
    auto next = (*made)->get({url("/echo"), {}, {}, std::nullopt});
    ASSERT_FALSE(next.has_value());
    EXPECT_EQ(next.error().message(), kCancelledMessage);
}

TEST_F(CurlTransportTest, LongUrlsAreCutInMessages) {
    // 5000 query characters push the URL well past 200 characters, so the message keeps only the
    // first 200 characters of target followed by an ellipsis character.
    std::string target = url("/status/404") + "?" + std::string(5000, 'q');
    auto body = transport->get({target, {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().message(),
              "HTTP status 404 for URL " + target.substr(0, 200) + "\u2026");
}

TEST_F(CurlTransportTest, HeaderNamesMustBeTokens) {
    // A name carrying CR LF, an empty name and a name with a space are all refused with the same
    // message, which does not quote the name.
    for (std::string name : {"x-a: b\r\nx-injected", "", "a b"}) {
        auto body = transport->get({url("/echo"), {{name, "v"}}, {}, std::nullopt});
        ASSERT_FALSE(body.has_value());
        EXPECT_EQ(body.error().message(), "invalid HTTP header name");
    }
}

TEST_F(CurlTransportTest, FollowsAtMostTenRedirects) {
    EXPECT_TRUE(transport->get({url("/redirect/9"), {}, {}, std::nullopt}).has_value());
    auto too_many = transport->get({url("/redirect/10"), {}, {}, std::nullopt});
    ASSERT_FALSE(too_many.has_value());
    // The failure message must contain the URL first requested, not a later hop.
    EXPECT_NE(too_many.error().message().find(url("/redirect/10")), std::string::npos);
}

TEST_F(CurlTransportTest, AuthorizationStaysWithTheOriginalHost) {
    // After a redirect on the same server the echoed request still carries the token.
    auto same = transport->get({url("/redirect/1"), {{"authorization", "Bearer t"}}, {}, std::nullopt});
    ASSERT_TRUE(same.has_value()) << same.error().message();
    EXPECT_NE(same->find("Bearer t"), std::string::npos);

    // Here the echoed body mentions localhost, and it must not contain the token.
    auto foreign = transport->get({url("/elsewhere"), {{"authorization", "Bearer t"}}, {}, std::nullopt});
    ASSERT_TRUE(foreign.has_value()) << foreign.error().message();
    EXPECT_NE(foreign->find("localhost"), std::string::npos);
    EXPECT_EQ(foreign->find("Bearer t"), std::string::npos);
}

TEST_F(CurlTransportTest, ConnectionFailureNamesUrl) {
    // Only the message prefix is fixed, because the text after the colon comes from the transfer
    // library.
    auto body = transport->get({"http://127.0.0.1:1/x", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
    EXPECT_TRUE(
        body.error().message().starts_with("error sending request for URL http://127.0.0.1:1/x: "))
        << body.error().message();
}

TEST_F(CurlTransportTest, OnlyHttpSchemes) {
    // Only the failure is checked, not its message.
    auto body = transport->get({"file:///etc/passwd", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
}

TEST(CurlTransportTls, SelfSignedServerIsRefused) {
    // A separate TLS server for this test; with default settings its certificate must not be
    // trusted, and the error must mention certificate.
    testing_support::FakeServerProcess server(true);
    ASSERT_TRUE(server.url().starts_with("https://")) << "TLS server did not start";
    auto transport = make_native_transport(ClientSettings{});
    ASSERT_TRUE(transport.has_value());
    auto body = (*transport)->get({server.url() + "/echo", {}, {}, std::nullopt});
    ASSERT_FALSE(body.has_value());
    EXPECT_NE(body.error().message().find("certificate"), std::string::npos)
        << body.error().message();
}

}  // namespace
}  // namespace mivora::net
