/*
 * Finds the skills that a project's declared dependencies ship and pairs each one with a copy
 * already installed in the project directory. scan_project first discovers the installed skills,
 * then visits each source in order; scan_python, scan_node and scan_maven all append Kept entries
 * to one shared vector. The python and node scans read their manifest, map each declared package
 * name to the reasons it was declared, discover skills in the venv or node_modules, and keep only
 * skills whose package name is in that map. The maven scan keeps every skill it finds. Each kept
 * skill is then matched against the installed list with skill::matches.
 */
#include "core/deps/scan.hpp"

#include <map>

#include <fmt/format.h>

#include "core/deps/node.hpp"
#include "core/deps/venv.hpp"
#include "core/skill/installed.hpp"

namespace mivora::deps {
namespace {

using DeclaredNames = std::map<std::string, std::vector<DependencyReason>>;

// A missing manifest, or one whose existence cannot be told, means the
// project does not use that ecosystem.
bool manifest_exists(fs::FileSystem& fs, const std::string& path) {
    // An error from exists is treated as a missing file rather than failing the scan.
    auto exists = fs.exists(path);
    return exists && *exists;
}

// A discovered skill together with every manifest entry that declared its package.
struct Kept {
    skill::Skill skill;
    std::vector<DependencyReason> reasons;
};

// Skills are moved out of the input vector, and skills without a package_name are skipped. The
// lookup compares bytes exactly, so a declared "Foo" does not match a package named "foo".
void keep_declared(std::vector<skill::Skill>& skills, const DeclaredNames& declared,
                   std::vector<Kept>& out) {
    for (skill::Skill& skill : skills) {
        if (!skill.package_name) continue;
        auto found = declared.find(*skill.package_name);
        // The reasons are copied, so a package declared in several sections carries all of them.
        if (found != declared.end()) out.push_back({std::move(skill), found->second});
    }
}

Status scan_python(fs::FileSystem& fs, const PythonSource& source, const WarningSink& warn,
                   std::vector<Kept>& out) {
    // Without a manifest this source contributes nothing and the venv is not examined.
    if (!manifest_exists(fs, source.pyproject_toml_path)) return {};
    auto requirements = read_python_requirements(fs, source.pyproject_toml_path);
    if (!requirements) return std::unexpected(requirements.error());
    DeclaredNames declared;
    for (const Requirement& requirement :
         select_python_requirements(*requirements, source.include_project_dependencies,
                                    source.groups, source.extras)) {
        auto name = requirement_name(requirement.text);
        // "requests" declared both in the project and in group "dev" gives declared["requests"] =
        // {python/project, python/group:dev}. A requirement with no leading name is ignored.
        if (name) declared[*name].push_back({"python", requirement.origin});
    }
    auto skills = discover_venv_skills(fs, source.venv_path, warn);
    if (!skills) return std::unexpected(skills.error());
    keep_declared(*skills, declared, out);
    return {};
}

Status scan_node(fs::FileSystem& fs, const NodeSource& source, const WarningSink& warn,
                 std::vector<Kept>& out) {
    if (!manifest_exists(fs, source.package_json_path)) return {};
    auto dependencies = read_node_dependencies(fs, source.package_json_path);
    if (!dependencies) return std::unexpected(dependencies.error());
    DeclaredNames declared;
    for (const NodeDependency& dependency :
         select_node_dependencies(*dependencies, source.include_dependencies,
                                  source.include_dev_dependencies,
                                  source.include_optional_dependencies)) {
        declared[dependency.name].push_back({"node", dependency.section});
    }
    auto skills = discover_node_module_skills(fs, source.node_modules_path, warn);
    if (!skills) return std::unexpected(skills.error());
    keep_declared(*skills, declared, out);
    return {};
}

Result<std::vector<skill::Skill>> maven_skills(fs::FileSystem& fs, const MavenSource& source,
                                               const WarningSink& warn) {
    auto found = discover_maven_skills(fs, source);
    if (!found) return std::unexpected(found.error());
    // Maven warnings are collected first and then reported; they are dropped when warn is empty.
    if (warn) {
        for (const std::string& message : found->warnings) warn(message);
    }
    return std::move(found->skills);
}

Status scan_maven(fs::FileSystem& fs, const MavenSource& source, const WarningSink& warn,
                  std::vector<Kept>& out) {
    auto skills = maven_skills(fs, source, warn);
    if (!skills) return std::unexpected(skills.error());
    // Whatever scope declared the artifact, its skills count as compile dependencies.
    for (skill::Skill& skill : *skills) out.push_back({std::move(skill), {{"maven", "compile"}}});
    return {};
}

}  // namespace

std::string default_maven_repository(const std::optional<std::string>& home) {
    // Without a home the tilde path is returned as literal text, not expanded.
    if (!home) return "~/.m2/repository";
    return fs::join_path(*home, ".m2/repository");
}

std::vector<PackageSource> default_sources(const std::optional<std::string>& home) {
    MavenSource maven;
    maven.repository_path = default_maven_repository(home);
    return {PythonSource{}, NodeSource{}, maven};
}

DependencyStatus dependency_status(const DependencySkill& result) {
    if (!result.installed) return DependencyStatus::Installable;
    if (result.installed->package_version == result.skill.package_version) {
        return DependencyStatus::Installed;
    }
    return DependencyStatus::Updatable;
}

std::string_view status_name(DependencyStatus status) {
    switch (status) {
        case DependencyStatus::Installable: return "installable";
        case DependencyStatus::Installed: return "installed";
        case DependencyStatus::Updatable: return "updatable";
    }
    // Reached only for a value outside the three enumerators.
    return "installable";
}

std::string reason_label(const DependencyReason& reason) {
    const std::string_view kind = reason.kind;
    if (reason.ecosystem == "python") {
        if (kind == "project") return "python project dependency";
        if (kind.starts_with("group:")) {
            // Both "group:" and "extra:" are 6 bytes long, so "group:dev" gives "python dependency
            // group: dev".
            return fmt::format("python dependency group: {}", kind.substr(6));
        }
        if (kind.starts_with("extra:")) {
            return fmt::format("python optional dependency: {}", kind.substr(6));
        }
    } else if (reason.ecosystem == "node") {
        if (kind == "dependencies") return "node runtime dependency";
        if (kind == "devDependencies") return "node development dependency";
        if (kind == "optionalDependencies") return "node optional dependency";
    }
    // Any other pair falls through here; the maven reason {"maven", "compile"} gives "maven
    // compile dependency".
    return fmt::format("{} {} dependency", reason.ecosystem, reason.kind);
}

Result<std::vector<DependencySkill>> scan_project(fs::FileSystem& fs, const ScanRequest& request,
                                                  const WarningSink& warn) {
    // Failing to read the installed skills aborts the scan before any source is read.
    auto installed = skill::discover_installed(fs, request.directory);
    if (!installed) return std::unexpected(installed.error());

    std::vector<Kept> kept;
    for (const PackageSource& source : request.sources) {
        // Every source appends to the same kept vector, so the results follow source order and
        // then each source's own discovery order.
        Status scanned = std::visit(
            [&](const auto& typed) -> Status {
                using T = std::decay_t<decltype(typed)>;
                // The final else covers MavenSource, the variant's only other alternative.
                if constexpr (std::is_same_v<T, PythonSource>) {
                    return scan_python(fs, typed, warn, kept);
                } else if constexpr (std::is_same_v<T, NodeSource>) {
                    return scan_node(fs, typed, warn, kept);
                } else {
                    return scan_maven(fs, typed, warn, kept);
                }
            },
            source);
        // The first failing source aborts the whole scan, and what earlier sources found is
        // discarded.
        if (!scanned) return std::unexpected(scanned.error());
    }

    std::vector<DependencySkill> results;
    results.reserve(kept.size());
    for (Kept& item : kept) {
        DependencySkill result{std::move(item.skill), std::move(item.reasons), std::nullopt};
        // The first installed copy that matches wins; a skill found through two sources appears
        // twice, each with its own match.
        for (const skill::Skill& copy : *installed) {
            if (skill::matches(copy, result.skill)) {
                result.installed = copy;
                break;
            }
        }
        results.push_back(std::move(result));
    }
    return results;
}

Result<std::optional<skill::Skill>> available_dependency_skill(fs::FileSystem& fs,
                                                               const skill::Skill& installed,
                                                               const ScanRequest& request,
                                                               const WarningSink& warn) {
    // Each call runs a complete scan_project, including its warnings.
    auto results = scan_project(fs, request, warn);
    if (!results) return std::unexpected(results.error());
    for (DependencySkill& result : *results) {
        // The earliest match in source order is returned.
        if (skill::matches(result.skill, installed)) return std::move(result.skill);
    }
    return std::optional<skill::Skill>();
}

// No manifest is read here, so every skill in the installed packages is returned whether or not it
// is declared.
Result<std::vector<skill::Skill>> discover_package_source_skills(fs::FileSystem& fs,
                                                                 const PackageSource& source,
                                                                 const WarningSink& warn) {
    if (const auto* python = std::get_if<PythonSource>(&source)) {
        return discover_venv_skills(fs, python->venv_path, warn);
    }
    if (const auto* node = std::get_if<NodeSource>(&source)) {
        return discover_node_module_skills(fs, node->node_modules_path, warn);
    }
    return maven_skills(fs, std::get<MavenSource>(source), warn);
}

}  // namespace mivora::deps
