#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/deps/maven.hpp"
#include "core/deps/python_requirements.hpp"
#include "core/deps/warnings.hpp"
#include "core/fs/file_system.hpp"
#include "core/skill/skill.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

struct PythonSource {
    std::string pyproject_toml_path = "pyproject.toml";
    std::string venv_path = ".venv";
    bool include_project_dependencies = true;
    NameFilter groups;
    NameFilter extras;
};

struct NodeSource {
    std::string package_json_path = "package.json";
    std::string node_modules_path = "node_modules";
    bool include_dependencies = true;
    bool include_dev_dependencies = true;
    bool include_optional_dependencies = true;
};

using PackageSource = std::variant<PythonSource, NodeSource, MavenSource>;

// "~/.m2/repository" below home, or that text as it is without a home.
std::string default_maven_repository(const std::optional<std::string>& home);

// The python, node and maven sources with every default.
std::vector<PackageSource> default_sources(const std::optional<std::string>& home);

struct ScanRequest {
    std::string directory;
    std::vector<PackageSource> sources;
};

struct DependencyReason {
    std::string ecosystem;
    std::string kind;

    bool operator==(const DependencyReason&) const = default;
};

struct DependencySkill {
    skill::Skill skill;
    std::vector<DependencyReason> reasons;
    std::optional<skill::Skill> installed;
};

enum class DependencyStatus { Installable, Installed, Updatable };

DependencyStatus dependency_status(const DependencySkill& result);
std::string_view status_name(DependencyStatus status);
std::string reason_label(const DependencyReason& reason);

// The skills the project's declared dependencies ship, each paired with its
// installed copy in the request's directory, in source order. Maven and link
// warnings go to warn as they are met.
Result<std::vector<DependencySkill>> scan_project(fs::FileSystem& fs, const ScanRequest& request,
                                                  const WarningSink& warn);

// The first scanned skill that matches the installed one, or nothing.
Result<std::optional<skill::Skill>> available_dependency_skill(fs::FileSystem& fs,
                                                               const skill::Skill& installed,
                                                               const ScanRequest& request,
                                                               const WarningSink& warn);

// Every skill one source's installed packages carry, without its manifest.
Result<std::vector<skill::Skill>> discover_package_source_skills(fs::FileSystem& fs,
                                                                 const PackageSource& source,
                                                                 const WarningSink& warn);

}  // namespace mivora::deps
