// Decodes one large search answer into the typed records and prints the best
// time of five rounds. Usage: decode RESULTS
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/marketplace/records.hpp"

namespace {

// Builds one JSON search answer with `results` skill records plus pagination, filters and meta
// objects. It is serialized once, so every timed round decodes the same bytes. Fields vary with
// the index: i = 3 gives id "skill-00003", author "author-3" and stars 21.
std::string make_body(int results) {
    using mivora::marketplace::Json;
    Json skills = Json::array();
    for (int i = 0; i < results; ++i) {
        skills.push_back({{"id", fmt::format("skill-{:05d}", i)},
                          {"name", fmt::format("bench-skill-{:05d}", i)},
                          {"author", fmt::format("author-{}", i % 97)},
                          {"description", "Helps with a task that a benchmark made up."},
                          {"githubUrl", fmt::format("https://github.com/bench/skills/tree/main/"
                                                    "skills/bench-skill-{:05d}", i)},
                          {"skillUrl", fmt::format("https://skillsmp.example/skills/{}", i)},
                          {"stars", i * 7},
                          {"updatedAt", 1735786800 + i}});
    }
    // Pagination reports a single page holding every record, with limit and total both equal to
    // results, so the decoder sees no next or previous page.
    Json body = {{"success", true},
                 {"data",
                  {{"skills", std::move(skills)},
                   {"pagination",
                    {{"page", 1}, {"limit", results}, {"total", results}, {"totalPages", 1},
                     {"hasNext", false}, {"hasPrev", false}}},
                   {"filters", Json::object()}}},
                 {"meta", Json::object()}};
    return body.dump();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 20000 records. atoi yields 0 for a non-numeric argument, which gives an empty
    // skills array.
    int results = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string body = make_body(results);
    // Starts far above any real round, so the first measured time replaces it.
    double best_decode = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        auto decoded = mivora::marketplace::decode_search_response(body);
        // The time is taken before the result is checked, so a failed decode still lowers the
        // minimum just before the program exits with status 1.
        best_decode = std::min(best_decode, seconds_since(start));
        if (!decoded) {
            fmt::print(stderr, "{}\n", decoded.error().message());
            return 1;
        }
    }
    // Throughput is body MiB divided by the best round in seconds: a 10 MiB body decoded in 0.05 s
    // prints 200 MiB/s.
    fmt::print("{} results, {:.1f} MiB: decode {:.1f} ms ({:.0f} MiB/s)\n", results,
               body.size() / 1048576.0, best_decode * 1e3, body.size() / 1048576.0 / best_decode);
    return 0;
}
