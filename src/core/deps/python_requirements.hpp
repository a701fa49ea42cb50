#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/util/error.hpp"

namespace mivora::deps {

// One declared dependency of a pyproject.toml, its text exactly as written.
struct Requirement {
    std::string text;
    std::string ecosystem = "python";
    std::string origin;  // "project", "group:{name}" or "extra:{name}"

    bool operator==(const Requirement&) const = default;
};

// A selection over dependency-group or extra names; names match byte for byte.
struct NameFilter {
    enum class Mode { All, Include, Exclude };
    Mode mode = Mode::All;
    std::vector<std::string> names;  // ordered, without duplicates

    bool passes(std::string_view name) const;
};

// Project dependencies first, then dependency groups, then extras, each
// table's keys in byte order.
Result<std::vector<Requirement>> read_python_requirements(fs::FileSystem& fs,
                                                          const std::string& path);

// All without lists; "Include and exclude filters cannot be combined" with both.
Result<NameFilter> make_name_filter(const std::optional<std::vector<std::string>>& include,
                                    const std::optional<std::vector<std::string>>& exclude);

std::vector<Requirement> select_python_requirements(const std::vector<Requirement>& requirements,
                                                    bool include_project,
                                                    const NameFilter& groups,
                                                    const NameFilter& extras);

// The leading run of [A-Za-z0-9-._/@]; no folding, no normalisation.
std::optional<std::string> requirement_name(std::string_view text);

// The project's requirements plus the groups and extras named by extras
// (and "dev" with include_dev), as written.
Result<std::vector<std::string>> project_requirements(fs::FileSystem& fs, const std::string& path,
                                                      bool include_dev,
                                                      const std::vector<std::string>& extras);

}  // namespace mivora::deps
