// Replaces {skills}/demo with a generated version of a skill so that a test
// can kill it at any moment. Usage: replace_crash SKILLS_DIR TAG FILE_COUNT
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "core/fs/native_file_system.hpp"
#include "core/skill/install.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: replace_crash SKILLS_DIR TAG FILE_COUNT\n");
        return 2;
    }
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);

    mivora::skill::Skill skill;
    skill.name = "demo";
    skill.description = fmt::format("Version {}", tag);
    skill.body = fmt::format("Generated as {}", tag);
    for (int i = 0; i < count; ++i) {
        skill.resources.push_back({fmt::format("data/{:04}.txt", i), "other",
                                   fmt::format("{} {}\n", tag, i)});
    }
    skill.resources.push_back({fmt::format("{}-only.txt", tag), "other", tag});

    mivora::fs::NativeFileSystem fs;
    mivora::Warnings warnings;
    auto replaced =
        mivora::skill::replace_to(skill, std::string(argv[1]), std::nullopt, fs, warnings);
    if (!replaced) {
        std::fprintf(stderr, "%s\n", replaced.error().message().c_str());
        return 1;
    }
    return 0;
}
