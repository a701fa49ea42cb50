// Discovers every skill of one repository through the GitHub client and the
// native transport, and prints the wall time and the peak resident set.
// Usage: discover URL (with MIVORA_GITHUB_API_BASE_URL pointing at the server)
#include <fmt/format.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "core/net/curl_transport.hpp"
#include "core/providers/discovery.hpp"
#include "core/util/environment.hpp"

int main(int argc, char** argv) {
    using namespace mivora;
    if (argc != 2) {
        std::fprintf(stderr, "usage: discover URL\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    net::ClientSettings settings;
    settings.environment = Environment::capture();
    auto transport = net::make_native_transport(settings);
    if (!transport) {
        std::fprintf(stderr, "%s\n", transport.error().message().c_str());
        return 1;
    }
    auto skills =
        providers::discover_repository_skills(argv[1], std::nullopt, settings, **transport);
    if (!skills) {
        std::fprintf(stderr, "%s\n", skills.error().message().c_str());
        return 1;
    }
    std::size_t files = 0;
    for (const auto& skill : *skills) files += skill.resources.size() + 1;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("{} skills {} files {:.3f} s {:.1f} MiB\n", skills->size(), files, seconds,
               usage.ru_maxrss / 1024.0);
    return 0;
}
