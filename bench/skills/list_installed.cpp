// Lists an installed skills directory the way `mivora list` does and prints
// the time and the peak memory. Usage: list_installed DIRECTORY [rounds]
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/installed.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        fmt::print(stderr, "usage: list_installed DIRECTORY [rounds]\n");
        return 2;
    }
    // Rounds default to 1. With 0 or a non-numeric value the loop never runs, and the counts and
    // the best time print as 0.
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    double best = 0;
    std::size_t skills = 0, resources = 0, invalid = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        // A fresh file system object each round, so its construction falls outside the timed span
        // only by order: started is taken before it.
        mivora::fs::NativeFileSystem native;
        auto listing = mivora::skill::list_installed(native, argv[1]);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!listing) {
            fmt::print(stderr, "{}\n", listing.error().message());
            return 1;
        }
        // The counts are overwritten every round, so the printed totals come from the last round.
        // Resources are summed over valid skills only.
        skills = listing->skills.size();
        invalid = listing->invalid.size();
        resources = 0;
        for (const auto& skill : listing->skills) resources += skill.resources.size();
        // Round 0 seeds best, because the starting 0 would never be beaten.
        if (round == 0 || seconds < best) best = seconds;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("list_installed: {} skills, {} resources, {} invalid, best of {}: {:.3f} s, "
               "peak RSS {:.1f} MiB\n",
               skills, resources, invalid, rounds, best, usage.ru_maxrss / 1024.0);
    return 0;
}
