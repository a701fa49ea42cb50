/*
 * Finds skills shipped inside installed Node packages. read_node_dependencies lists the names
 * declared in a package.json's dependency sections, and select_node_dependencies filters them by
 * section. discover_node_module_skills walks node_modules, including one level of @scope
 * directories. For each package, package_skills loads every skill directory under .agents/skills
 * and skills. Each loaded skill passes the link guard, names that collide case-insensitively are
 * dropped, and warnings go to the caller's sink.
 */
#include "core/deps/node.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/deps/link_guard.hpp"
#include "core/deps/venv.hpp"
#include "core/skill/resources.hpp"

namespace mivora::deps {
namespace {

// A package.json is a few kilobytes; a larger one is not a manifest.
constexpr std::uint64_t kMaxManifestBytes = 16 * 1024 * 1024;

// These section names, in this order, are also the section values that select_node_dependencies
// compares against.
constexpr const char* kSections[] = {"dependencies", "devDependencies", "optionalDependencies"};

// Accepts names usable as paths below node_modules: no "..", no backslash and no empty or "."
// segment. So "@scope/pkg" passes, while "/pkg", "a//b" and "a/./b" fail.
bool is_valid_package_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos ||
        name.find('\\') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view segment = name.substr(start, slash - start);
        if (segment.empty() || segment == ".") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// The document, or a discarded value when the text is not JSON; never throws.
nlohmann::json parse_json(std::string_view text, std::string* error) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& failure) {
        // Both exception kinds are caught, and error is left untouched when it is null.
        if (error != nullptr) *error = failure.what();
    } catch (const std::exception& failure) {
        if (error != nullptr) *error = failure.what();
    }
    return nlohmann::json(nlohmann::json::value_t::discarded);
}

// A missing or non-string member gives the fallback.
std::string string_member(const nlohmann::json& object, const char* key, const char* fallback) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return fallback;
    return found->get<std::string>();
}

// Only A to Z are folded, byte by byte, so non-ASCII names are compared as written.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
    return out;
}

}  // namespace

Result<std::vector<NodeDependency>> read_node_dependencies(fs::FileSystem& fs,
                                                           const std::string& path) {
    auto text = fs.read_bytes(path, kMaxManifestBytes);
    if (!text) return std::unexpected(text.error());
    std::string error;
    nlohmann::json document = parse_json(*text, &error);
    // Text that is not JSON fails. Valid JSON that is not an object, or sections that are not
    // objects, simply declare nothing.
    if (document.is_discarded()) return fail(fmt::format("invalid package.json: {}", error));

    std::vector<NodeDependency> declared;
    if (!document.is_object()) return declared;
    for (const char* section : kSections) {
        auto found = document.find(section);
        if (found == document.end() || !found->is_object()) continue;
        // nlohmann's object keeps its keys in byte order.
        for (const auto& item : found->items()) {
            // A single bad name fails the whole read, not just that entry.
            if (!is_valid_package_name(item.key())) {
                return fail(fmt::format("invalid node package name: {}", item.key()));
            }
            // The list follows section order, then key order within each section, so a package
            // named in two sections appears twice.
            declared.push_back({item.key(), section});
        }
    }
    return declared;
}

std::vector<NodeDependency> select_node_dependencies(const std::vector<NodeDependency>& declared,
                                                     bool dependencies, bool dev_dependencies,
                                                     bool optional_dependencies) {
    std::vector<NodeDependency> kept;
    for (const NodeDependency& dependency : declared) {
        const bool keep = (dependency.section == kSections[0] && dependencies) ||
                          (dependency.section == kSections[1] && dev_dependencies) ||
                          (dependency.section == kSections[2] && optional_dependencies);
        if (keep) kept.push_back(dependency);
    }
    return kept;
}

std::vector<skill::Skill> package_skills(fs::FileSystem& fs, const std::string& package,
                                         const WarningSink& warn) {
    auto manifest = fs.read_bytes(fs::join_path(package, "package.json"), kMaxManifestBytes);
    // A package without a readable, parseable package.json contributes no skills and no warning.
    if (!manifest) return {};
    nlohmann::json document = parse_json(*manifest, nullptr);
    if (document.is_discarded()) return {};
    // A non-object manifest still lets skills load, with provenance falling back to "unknown" and
    // "0.0.0".
    if (!document.is_object()) document = nlohmann::json::object();

    skill::Provenance provenance;
    provenance.source = std::string(skill::kSourceDependency);
    provenance.package_name = string_member(document, "name", "unknown");
    provenance.package_version = string_member(document, "version", "0.0.0");
    provenance.package_ecosystem = "node";

    std::vector<std::string> load_failures;
    std::map<std::string, std::vector<skill::Skill>> by_key;
    // Both bases are scanned, so the same skill name can turn up under each.
    for (const char* base : {".agents/skills", "skills"}) {
        const std::string base_path = fs::join_path(package, base);
        auto is_base = fs.is_dir(base_path);
        if (!is_base || !*is_base) continue;
        auto names = fs.list_files(base_path);
        if (!names) continue;
        // Sorting makes the order of loads, warnings and skills independent of the directory
        // listing order.
        std::sort(names->begin(), names->end());
        for (const std::string& name : *names) {
            const std::string directory = fs::join_path(base_path, name);
            auto is_dir = fs.is_dir(directory);
            if (!is_dir || !*is_dir) continue;
            auto loaded = skill::load_skill_directory(fs, directory, provenance);
            if (!loaded) {
                load_failures.push_back(fmt::format("{}: could not load skill ({})", directory,
                                                    loaded.error().message()));
                continue;
            }
            // drop_escaping_links has already warned when it rejects the skill's document.
            if (!drop_escaping_links(fs, *loaded, warn)) continue;
            // Keys are lower-cased, so "Pdf" and "pdf", in either base, count as one name.
            by_key[ascii_lower(name)].push_back(std::move(*loaded));
        }
    }

    std::vector<skill::Skill> skills;
    std::vector<std::string> ambiguities;
    for (auto& [key, copies] : by_key) {
        // A key with several copies drops them all and gives a single warning.
        if (copies.size() > 1) {
            ambiguities.push_back(fmt::format(
                "ambiguous duplicate skill directory name {} found in package {}; both copies "
                "ignored",
                key, package));
            continue;
        }
        skills.push_back(std::move(copies.front()));
    }
    // Load failures are reported before ambiguities, once all directories have been scanned.
    if (warn) {
        for (const std::string& message : load_failures) warn(message);
        for (const std::string& message : ambiguities) warn(message);
    }
    return skills;
}

Result<std::vector<skill::Skill>> discover_node_module_skills(fs::FileSystem& fs,
                                                              const std::string& node_modules,
                                                              const WarningSink& warn) {
    // Errors while resolving or checking the root are failures, but a missing root or a
    // non-directory just yields no skills.
    auto root = fs.resolve(node_modules);
    if (!root) return std::unexpected(root.error());
    std::vector<skill::Skill> skills;
    auto exists = fs.exists(*root);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return skills;
    auto is_dir = fs.is_dir(*root);
    if (!is_dir) return std::unexpected(is_dir.error());
    if (!*is_dir) return skills;

    auto names = fs.list_files(*root);
    if (!names) return std::unexpected(names.error());
    std::sort(names->begin(), names->end());
    auto visit_package = [&](const std::string& package) {
        std::vector<skill::Skill> found = package_skills(fs, package, warn);
        std::move(found.begin(), found.end(), std::back_inserter(skills));
    };
    for (const std::string& name : *names) {
        const std::string entry = fs::join_path(*root, name);
        auto entry_is_dir = fs.is_dir(entry);
        if (!entry_is_dir || !*entry_is_dir) continue;
        // Names starting with "@" are scopes, and their subdirectories are the packages.
        if (!name.starts_with('@')) {
            visit_package(entry);
            continue;
        }
        auto scoped = fs.list_files(entry);
        // An unreadable scope directory fails the whole discovery, whereas an unreadable package
        // manifest is silently skipped.
        if (!scoped) return std::unexpected(scoped.error());
        std::sort(scoped->begin(), scoped->end());
        for (const std::string& inner : *scoped) {
            const std::string package = fs::join_path(entry, inner);
            auto package_is_dir = fs.is_dir(package);
            if (package_is_dir && *package_is_dir) visit_package(package);
        }
    }
    // The final order comes from sort_dependency_skills, not from the walk.
    sort_dependency_skills(skills);
    return skills;
}

}  // namespace mivora::deps
