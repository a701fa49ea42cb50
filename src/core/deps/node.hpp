#pragma once

#include <string>
#include <vector>

#include "core/deps/warnings.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

// One name a package.json declares, with its section ("dependencies",
// "devDependencies" or "optionalDependencies").
struct NodeDependency {
    std::string name;
    std::string section;

    bool operator==(const NodeDependency&) const = default;
};

// The three sections in that order, each one's names in byte order. Fails with
// "invalid package.json: {}" or "invalid node package name: {}".
Result<std::vector<NodeDependency>> read_node_dependencies(fs::FileSystem& fs,
                                                           const std::string& path);

std::vector<NodeDependency> select_node_dependencies(const std::vector<NodeDependency>& declared,
                                                     bool dependencies, bool dev_dependencies,
                                                     bool optional_dependencies);

// The skills of one installed package, its warnings reported when it is done.
std::vector<skill::Skill> package_skills(fs::FileSystem& fs, const std::string& package,
                                         const WarningSink& warn);

// The skills of every package directly in node_modules or in one of its
// scope directories, sorted by package and skill.
Result<std::vector<skill::Skill>> discover_node_module_skills(fs::FileSystem& fs,
                                                              const std::string& node_modules,
                                                              const WarningSink& warn);

}  // namespace mivora::deps
