/*
 * Reads the dependencies a pyproject.toml declares into Requirement records, each tagged with
 * where it came from, and then picks a subset of them. read_python_requirements reads and parses
 * the file, then appends the project dependencies, then every dependency group, then every extra,
 * each keyed table in byte order. make_name_filter turns an include or exclude list into a
 * NameFilter, and select_python_requirements keeps a record when the project flag or the matching
 * filter lets its origin through. project_requirements reads the same records but keeps project
 * entries plus the groups and extras named in one plain list, returning only their texts.
 */
#include "core/deps/python_requirements.hpp"

#include <algorithm>
#include <map>

#include "core/util/toml.hpp"
#include "core/util/utf8.hpp"

namespace mivora::deps {
namespace {

// A pyproject.toml is a few kilobytes; this only keeps a mistaken path to a
// huge file from being parsed.
constexpr std::uint64_t kMaxPyprojectBytes = 16 * 1024 * 1024;

// A missing node or a non-array yields nothing, and array items that are not strings are skipped
// without error; every item gets the same origin.
void append_strings(const toml::node* node, const std::string& origin,
                    std::vector<Requirement>& out) {
    const toml::array* array = node != nullptr ? node->as_array() : nullptr;
    if (array == nullptr) return;
    for (const toml::node& item : *array) {
        if (const auto* text = item.as_string()) out.push_back({text->get(), "python", origin});
    }
}

// The table's array-valued keys in byte order, whatever order the file has.
void append_keyed_arrays(const toml::node* node, std::string_view prefix,
                         std::vector<Requirement>& out) {
    const toml::table* table = node != nullptr ? node->as_table() : nullptr;
    if (table == nullptr) return;
    // The std::map re-sorts the keys by their string bytes, so the output order does not depend on
    // the order of keys in the file. The stored pointers point into the parsed table and are used
    // only within this call.
    std::map<std::string, const toml::node*> sorted;
    for (const auto& [key, value] : *table) sorted.emplace(std::string(key.str()), &value);
    // For example, key "dev" under prefix "group:" gives the origin "group:dev".
    for (const auto& [key, value] : sorted) append_strings(value, std::string(prefix) + key, out);
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The caller must already have checked that origin starts with prefix, since this only cuts off
// prefix.size() bytes.
std::string_view origin_name(std::string_view origin, std::string_view prefix) {
    return origin.substr(prefix.size());
}

}  // namespace

// An Include filter whose list is empty passes no name, and an Exclude filter whose list is empty
// passes every name.
bool NameFilter::passes(std::string_view name) const {
    switch (mode) {
        case Mode::All: return true;
        case Mode::Include: return contains(names, name);
        case Mode::Exclude: return !contains(names, name);
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

Result<std::vector<Requirement>> read_python_requirements(fs::FileSystem& fs,
                                                          const std::string& path) {
    auto bytes = fs.read_bytes(path, kMaxPyprojectBytes);
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view text = *bytes;
    // A UTF-8 byte order mark is cut off so that the text handed to parse_toml starts at the first
    // TOML byte.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto root = parse_toml(text, path);
    if (!root) return std::unexpected(root.error());

    std::vector<Requirement> out;
    // Without a [project] table, only the top-level dependency-groups are read.
    const toml::table* project = root->get_as<toml::table>("project");
    if (project != nullptr) append_strings(project->get("dependencies"), "project", out);
    append_keyed_arrays(root->get("dependency-groups"), "group:", out);
    if (project != nullptr) append_keyed_arrays(project->get("optional-dependencies"), "extra:", out);
    return out;
}

Result<NameFilter> make_name_filter(const std::optional<std::vector<std::string>>& include,
                                    const std::optional<std::vector<std::string>>& exclude) {
    // With neither list the result is the default All filter; giving both lists is an error.
    if (include && exclude) return fail("Include and exclude filters cannot be combined");
    if (!include && !exclude) return NameFilter{};
    NameFilter filter;
    filter.mode = include ? NameFilter::Mode::Include : NameFilter::Mode::Exclude;
    // Names are trimmed, empty names are dropped and repeats are kept once in first-seen order, so
    // {" dev", "dev", ""} becomes {"dev"}.
    for (const std::string& raw : include ? *include : *exclude) {
        std::string name(utf8::trim(raw));
        if (!name.empty() && !contains(filter.names, name)) filter.names.push_back(std::move(name));
    }
    return filter;
}

std::vector<Requirement> select_python_requirements(const std::vector<Requirement>& requirements,
                                                    bool include_project,
                                                    const NameFilter& groups,
                                                    const NameFilter& extras) {
    std::vector<Requirement> kept;
    for (const Requirement& requirement : requirements) {
        const std::string_view origin = requirement.origin;
        bool keep = false;
        // An origin that is neither "project" nor carries one of the two prefixes is never kept.
        if (origin == "project") {
            keep = include_project;
        } else if (origin.starts_with("group:")) {
            keep = groups.passes(origin_name(origin, "group:"));
        } else if (origin.starts_with("extra:")) {
            keep = extras.passes(origin_name(origin, "extra:"));
        }
        if (keep) kept.push_back(requirement);
    }
    return kept;
}

// For example, "requests>=2.0" gives "requests", while " requests" gives nothing because a leading
// space ends the run at once.
std::optional<std::string> requirement_name(std::string_view text) {
    auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '/' || c == '@';
    };
    std::size_t end = 0;
    while (end < text.size() && allowed(text[end])) ++end;
    if (end == 0) return std::nullopt;
    return std::string(text.substr(0, end));
}

Result<std::vector<std::string>> project_requirements(fs::FileSystem& fs, const std::string& path,
                                                      bool include_dev,
                                                      const std::vector<std::string>& extras) {
    auto requirements = read_python_requirements(fs, path);
    if (!requirements) return std::unexpected(requirements.error());
    // One list is checked against both group and extra origins, so a name given in extras also
    // selects a dependency group of that name.
    std::vector<std::string> names = extras;
    if (include_dev) names.emplace_back("dev");
    std::vector<std::string> texts;
    for (const Requirement& requirement : *requirements) {
        const std::string_view origin = requirement.origin;
        const bool keep =
            origin == "project" ||
            (origin.starts_with("group:") && contains(names, origin_name(origin, "group:"))) ||
            (origin.starts_with("extra:") && contains(names, origin_name(origin, "extra:")));
        if (keep) texts.push_back(requirement.text);
    }
    return texts;
}

}  // namespace mivora::deps
