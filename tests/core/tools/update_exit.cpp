// Starts update checks against a local server that accepts connections and
// never answers, lets the transfers begin, and returns from main while they
// hang. The process must end at once and cleanly: the detached check thread
// may not hold the exit up nor touch anything the exit frees.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/providers/location.hpp"
#include "core/updates/checks.hpp"

int main() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("listen");
        return 2;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    setenv("MIVORA_GITHUB_API_BASE_URL", (base + "/github").c_str(), 1);

    using namespace mivora;
    std::vector<updates::UpdateRequest> requests;
    for (const char* owner : {"a", "b", "c", "d", "e"}) {
        std::string url = std::string("https://github.com/") + owner + "/skills/tree/main/x";
        auto location = providers::parse_repository_location(url, RepositoryProvider::GitHub);
        if (!location) return 2;
        skill::Skill installed;
        installed.name = "x";
        installed.source = "repository";
        installed.repository_provider = RepositoryProvider::GitHub;
        installed.repository_url = url;
        requests.emplace_back(updates::RepositoryRequest{*location, {{{"/d", owner}, installed}}});
    }
    net::ClientSettings settings;
    settings.environment = Environment::capture();
    updates::UpdateCheckHandle checks = updates::start_update_checks(
        std::move(requests), settings, updates::default_update_sources([](const std::string&) {}));
    // Long enough for every worker of the first batch to be inside its transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::puts(updates::update_summary(checks).finished == 0 ? "waiting" : "answered");
    return 0;
}
