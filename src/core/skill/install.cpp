#include "core/skill/install.hpp"

#include <set>

#include <fmt/format.h>

#include "core/dirs/default_directory.hpp"
#include "core/skill/document.hpp"
#include "core/skill/resources.hpp"
#include "core/util/ascii.hpp"

namespace mivora::skill {

namespace {

Result<std::string> destination_path(const Skill& skill,
                                     const std::optional<std::string>& skills_directory,
                                     const std::optional<std::string>& destination_name,
                                     fs::FileSystem& fs) {
    const std::string directory = skills_directory.value_or(std::string(dirs::kDefaultDirectory));
    return fs.resolve(fs::join_path(directory, destination_name.value_or(skill.name)));
}

// Removes a directory that a failed install created; failing that is only a
// warning, the install's own error being what the caller reports.
void remove_leftover(fs::FileSystem& fs, std::string_view what, const std::string& directory,
                     Warnings& warnings) {
    auto present = fs.exists(directory);
    if (!present || !*present) return;
    if (auto removed = fs.remove_tree(directory); !removed) {
        warnings.push_back(fmt::format("failed to clean up {} {}: {}", what, directory,
                                       removed.error().message()));
    }
}

}  // namespace

Status validate_for_install(const Skill& skill,
                            const std::optional<std::string>& destination_name) {
    if (auto valid = validate_skill(skill); !valid) return valid;
    if (auto valid = validate_name(destination_name.value_or(skill.name)); !valid) return valid;
    if (auto bounded = check_resource_bounds(skill.resources); !bounded) return bounded;
    std::set<std::string> seen;
    for (const Resource& resource : skill.resources) {
        if (auto valid = validate_resource_path(resource.relative_path); !valid) return valid;
        if (!seen.insert(ascii_lower(resource.relative_path)).second) {
            return fail(fmt::format("duplicate resource path: {}", resource.relative_path));
        }
    }
    return {};
}

Result<Skill> write_skill_directory(const Skill& skill, const std::string& directory,
                                    bool overwrite, fs::FileSystem& fs) {
    auto split = fs::split_path(directory);
    if (!split || !fs::is_normal_name(split->name)) {
        return fail(fmt::format("skill destination has no valid name: {}", directory));
    }
    // What could not be read back must not be written.
    const auto metadata = managed_metadata(skill);
    const std::size_t size = render_skill_text(skill, metadata).size();
    if (size > fs::kDefaultReadLimit) {
        return fail(fmt::format("skill document size {} exceeds maximum {} bytes", size,
                                fs::kDefaultReadLimit));
    }
    auto document = render_checked_skill_text(skill, metadata);
    if (!document) return std::unexpected(document.error());
    // Every write goes below the skills directory, so that the skill
    // directory itself and everything in it is checked for links.
    auto write = [&](std::string_view relative, std::string_view bytes) {
        return fs.write_below(split->parent, fs::join_path(split->name, relative), bytes,
                              overwrite);
    };
    if (auto written = write("SKILL.md", *document); !written) {
        return std::unexpected(written.error());
    }
    for (const Resource& resource : skill.resources) {
        if (auto written = write(resource.relative_path, resource.raw); !written) {
            return std::unexpected(written.error());
        }
    }
    return load_skill_directory(fs, directory);
}

Result<Skill> install_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, bool overwrite,
                         fs::FileSystem& fs, Warnings& warnings) {
    if (auto valid = validate_for_install(skill, destination_name); !valid) {
        return std::unexpected(valid.error());
    }
    auto destination = destination_path(skill, skills_directory, destination_name, fs);
    if (!destination) return std::unexpected(destination.error());
    auto present = fs.exists(*destination);
    if (!present) return std::unexpected(present.error());
    auto link = fs.is_link(*destination);
    if (!link) return std::unexpected(link.error());
    const bool fresh = !*present && !*link;

    auto installed = write_skill_directory(skill, *destination, overwrite, fs);
    // A destination this call created goes again when the install fails, so
    // that no half-written skill breaks the listings of the skills directory.
    if (!installed && fresh) remove_leftover(fs, "partly installed skill", *destination, warnings);
    return installed;
}

Result<Skill> replace_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, fs::FileSystem& fs,
                         Warnings& warnings) {
    if (auto valid = validate_for_install(skill, destination_name); !valid) {
        return std::unexpected(valid.error());
    }
    auto destination = destination_path(skill, skills_directory, destination_name, fs);
    if (!destination) return std::unexpected(destination.error());
    auto staging = fs::make_sibling_temp_dir(fs, *destination);
    if (!staging) return std::unexpected(staging.error());

    if (auto written = write_skill_directory(skill, *staging, false, fs); !written) {
        remove_leftover(fs, "temporary replacement", *staging, warnings);
        return written;
    }
    if (auto replaced = fs.replace_tree(*destination, *staging, warnings); !replaced) {
        return std::unexpected(replaced.error());
    }
    return load_skill_directory(fs, *destination);
}

}  // namespace mivora::skill
