#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

struct MavenDependency {
    std::string group_id;
    std::string artifact_id;
    std::optional<std::string> version;
    std::optional<std::string> scope;

    bool operator==(const MavenDependency&) const = default;
};

struct PomDependencies {
    std::vector<MavenDependency> dependencies;  // checked, versions resolved
    std::vector<std::string> warnings;
};

// One streaming pass over a pom.xml: the project's own dependencies, with
// property references resolved as known at that point. External entities and
// DTDs are never fetched; entity expansion is bounded by the reader.
Result<PomDependencies> read_pom_dependencies(std::string_view text);

struct MavenSource {
    std::string pom_xml_path = "pom.xml";
    std::string repository_path;
    bool include_compile_scope = true;
    bool include_runtime_scope = true;
    bool include_provided_scope = false;
    bool include_test_scope = true;
    bool include_system_scope = false;
};

struct MavenSkills {
    std::vector<skill::Skill> skills;
    std::vector<std::string> warnings;
};

// "{repository}/{group as path}/{artifact}/{version}/{artifact}-{version}.jar"
std::string maven_jar_path(const std::string& repository, const MavenDependency& dependency);

// The skills of the jars the pom.xml selects. Only reading or parsing the
// pom.xml fails; every problem with one dependency or artifact is a warning.
Result<MavenSkills> discover_maven_skills(fs::FileSystem& fs, const MavenSource& source);

}  // namespace mivora::deps
