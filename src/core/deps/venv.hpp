#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deps/warnings.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

// Name and Version of a distribution's METADATA, read from its header block only.
struct DistributionMetadata {
    std::optional<std::string> name;
    std::optional<std::string> version;
};
DistributionMetadata read_distribution_metadata(std::string_view text);

// The skill directories (relative to site-packages) that a RECORD lists a
// SKILL.md for, each once, in ascending order.
std::vector<std::string> record_skill_directories(std::string_view record);

// The site-packages directory of an environment, or nothing when it has none.
Result<std::optional<std::string>> find_site_packages(fs::FileSystem& fs,
                                                      const std::string& environment);

// Every skill that the distributions installed in the environment list in
// their RECORD, sorted by package and skill. Only the files the RECORDs name
// are looked at; site-packages is never walked.
Result<std::vector<skill::Skill>> discover_venv_skills(fs::FileSystem& fs,
                                                       const std::string& venv_path,
                                                       const WarningSink& warn);

// Package name, version, ecosystem, then skill name; absent values first.
void sort_dependency_skills(std::vector<skill::Skill>& skills);

}  // namespace mivora::deps
