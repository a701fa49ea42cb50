// The three clients over the native transport against the fake provider
// server, whose archives are real tarballs made by Python's tarfile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/net/curl_transport.hpp"
#include "core/providers/discovery.hpp"
#include "net/fake_server.hpp"
#include "core/providers/credentials.hpp"
#include "test_support.hpp"

namespace mivora::providers {
namespace {

using namespace testing_support;
using net::testing_support::FakeServerProcess;
using json = nlohmann::json;

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

std::string doc(const std::string& name) {
    return "---\nname: " + name + "\ndescription: Does " + name + "\n---\nBody\n";
}

class RepositoryFetch : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        json files = {{"README.md", "# skills"},
                      {"review/SKILL.md", doc("review")},
                      {"review/references/style.md", "style"},
                      {"tools/lint/SKILL.md", doc("lint")},
                      {"tools/lint/notes.md", "notes"},
                      {"tools/lint/scripts/run.sh", "#!/bin/sh\n"}};
        json binary = {{"review/assets/logo.png", "iVBORw0KGgr/"}};
        json branches = {{"main", kCommit}};
        json repos = {{"github",
                       {{{"owner", "acme"},
                         {"name", "skills"},
                         {"files", files},
                         {"binary", binary},
                         {"branches", branches}}}},
                      {"cloud",
                       {{{"workspace", "team"},
                         {"name", "skills"},
                         {"files", files},
                         {"binary", binary},
                         {"branches", branches}}}},
                      {"data_center",
                       {{{"context", "/bitbucket"},
                         {"project", "SK"},
                         {"name", "skills"},
                         {"files", files},
                         {"binary", binary},
                         {"branches", branches}}}}};
        path_ = testing::TempDir() + "/mivora-fake-repos.json";
        std::ofstream(path_) << repos.dump();
        server_ = new FakeServerProcess(false, path_);
    }
    static void TearDownTestSuite() {
        delete server_;
        std::remove(path_.c_str());
    }

    void SetUp() override {
        ASSERT_FALSE(server_->url().empty());
        settings.environment.set("MIVORA_GITHUB_API_BASE_URL", server_->url() + "/github/");
        settings.environment.set("MIVORA_BITBUCKET_CLOUD_API_BASE_URL", server_->url() + "/2.0");
        auto made = net::make_native_transport(settings);
        ASSERT_TRUE(made.has_value());
        transport = std::move(*made);
        requests();  // drop what earlier tests left
    }

    // Requests recorded since the last call.
    json requests() {
        auto body = transport->get({server_->url() + "/__requests", {}, {}, std::nullopt});
        EXPECT_TRUE(body.has_value());
        json all = json::parse(*body);
        json fresh(json::array());
        for (std::size_t i = seen_; i < all.size(); ++i) fresh.push_back(all[i]);
        seen_ = all.size();
        return fresh;
    }

    std::vector<std::string> paths(const json& recorded) {
        std::vector<std::string> out;
        for (const auto& r : recorded) {
            std::string path = r["path"];
            for (const auto& pair : r["query"]) {
                path += (path.find('?') == std::string::npos ? "?" : "&");
                path += std::string(pair[0]) + "=" + std::string(pair[1]);
            }
            out.push_back(path);
        }
        return out;
    }

    static FakeServerProcess* server_;
    static std::string path_;
    static inline std::size_t seen_ = 0;
    net::ClientSettings settings;
    std::unique_ptr<net::HttpTransport> transport;
};

FakeServerProcess* RepositoryFetch::server_ = nullptr;
std::string RepositoryFetch::path_;

std::vector<std::string> names(const std::vector<skill::Skill>& skills) {
    std::vector<std::string> out;
    for (const auto& s : skills) out.push_back(s.name + " " + *s.repository_url);
    return out;
}

TEST_F(RepositoryFetch, GitHubDropsBinaryFilesAndSendsToken) {
    settings.environment.set("GITHUB_TOKEN", "gh-secret");
    auto skills = discover_repository_skills("https://github.com/acme/skills", std::nullopt,
                                             settings, *transport);
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    EXPECT_EQ(names(*skills), (std::vector<std::string>{
                                  "review https://github.com/acme/skills/tree/main/review",
                                  "lint https://github.com/acme/skills/tree/main/tools/lint"}));
    EXPECT_EQ(skills->at(0).resources.size(), 1u);  // the PNG is not text
    auto recorded = requests();
    EXPECT_EQ(paths(recorded),
              (std::vector<std::string>{"/github/repos/acme/skills",
                                        "/github/repos/acme/skills/commits/main",
                                        "/github/repos/acme/skills/tarball/" + kCommit}));
    for (const auto& r : recorded) {
        EXPECT_EQ(r["headers"]["authorization"], "Bearer gh-secret");
        EXPECT_EQ(r["headers"]["accept"], "application/vnd.github+json");
        EXPECT_EQ(r["headers"]["user-agent"], std::string(net::kUserAgent));
    }
}

TEST_F(RepositoryFetch, BitbucketCloudPagesThroughListings) {
    set_explicit_token(settings, "bb-token");
    auto skills = discover_repository_skills("https://bitbucket.org/team/skills/src/main/tools",
                                             std::nullopt, settings, *transport);
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    EXPECT_EQ(
        names(*skills),
        (std::vector<std::string>{"lint https://bitbucket.org/team/skills/src/main/tools/lint"}));
    EXPECT_EQ(skills->at(0).resources,
              (std::vector<skill::Resource>{{"notes.md", "other", "notes"},
                                            {"scripts/run.sh", "script", "#!/bin/sh\n"}}));
    auto recorded = requests();
    std::string src = "/2.0/repositories/team/skills/src/" + kCommit + "/";
    EXPECT_EQ(paths(recorded), (std::vector<std::string>{
                                   "/2.0/repositories/team/skills/commit/main", src + "tools",
                                   src + "tools/lint", src + "tools/lint/SKILL.md",
                                   src + "tools/lint/notes.md", src + "tools/lint?page=2",
                                   src + "tools/lint/scripts", src + "tools/lint/scripts/run.sh"}));
    for (const auto& r : recorded) EXPECT_EQ(r["headers"]["authorization"], "Bearer bb-token");
}

TEST_F(RepositoryFetch, DataCenterBelowContextPathKeepsBinaryFiles) {
    auto skills =
        discover_repository_skills(server_->url() + "/bitbucket/projects/SK/repos/skills",
                                   RepositoryProvider::BitbucketDataCenter, settings, *transport);
    ASSERT_TRUE(skills.has_value()) << skills.error().message();
    ASSERT_EQ(skills->size(), 2u);
    EXPECT_EQ(
        *skills->at(0).repository_url,
        server_->url() + "/bitbucket/projects/SK/repos/skills/browse/review?at=refs/heads/main");
    EXPECT_EQ(skills->at(0).resources.size(), 2u);
    std::string api = "/bitbucket/rest/api/latest/projects/SK/repos/skills";
    auto recorded = requests();
    EXPECT_EQ(paths(recorded),
              (std::vector<std::string>{api + "/default-branch", api + "/commits/refs/heads/main",
                                        api + "/archive?at=" + kCommit + "&format=tar.gz"}));
    for (const auto& r : recorded) {
        EXPECT_FALSE(r["headers"].contains("authorization"));
        EXPECT_EQ(r["headers"]["accept"], "application/json");
    }
}

TEST_F(RepositoryFetch, FirstSkillDetectsProviderAndTakesDiscoveryOrder) {
    auto first = first_repository_skill("https://github.com/acme/skills/tree/main/tools", settings);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->name, "lint");

    auto none = first_repository_skill("https://github.com/acme/skills/tree/main/docs", settings);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "no SKILL.md found at https://github.com/acme/skills/tree/main/docs");

    auto self_hosted = first_repository_skill(
        server_->url() + "/bitbucket/projects/SK/repos/skills", settings);
    ASSERT_FALSE(self_hosted.has_value());
    EXPECT_TRUE(self_hosted.error().message().starts_with("could not detect repository provider"));
}

TEST_F(RepositoryFetch, MissingRepositoryEndsWithStatusError) {
    auto skills = discover_repository_skills("https://github.com/acme/nothing", std::nullopt,
                                             settings, *transport);
    ASSERT_FALSE(skills.has_value());
    EXPECT_EQ(skills.error().message(),
              "HTTP status 404 for URL " + server_->url() + "/github/repos/acme/nothing");
}

}  // namespace
}  // namespace mivora::providers
