#include "core/skill/install.hpp"

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "core/skill/document.hpp"
#include "core/skill/resources.hpp"

namespace mivora::skill {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

Result<std::string> destination_path(const Skill& skill,
                                     const std::optional<std::string>& skills_directory,
                                     const std::optional<std::string>& destination_name,
                                     fs::FileSystem& fs) {
    const std::string directory = skills_directory.value_or(std::string(kDefaultSkillsDirectory));
    return fs.resolve(fs::join_path(directory, destination_name.value_or(skill.name)));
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
    if (auto made = fs.make_dir(directory, true, true); !made) return std::unexpected(made.error());
    const std::string document = render_skill_text(skill, managed_metadata(skill));
    const std::string document_path = fs::join_path(directory, "SKILL.md");
    if (auto written = fs::write_file(fs, document_path, document, overwrite); !written) {
        return std::unexpected(written.error());
    }
    for (const Resource& resource : skill.resources) {
        auto written =
            fs::write_file(fs, fs::join_path(directory, resource.relative_path), resource.raw,
                           overwrite);
        if (!written) return std::unexpected(written.error());
    }
    return load_skill_directory(fs, directory);
}

Result<Skill> install_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, bool overwrite,
                         fs::FileSystem& fs) {
    if (auto valid = validate_for_install(skill, destination_name); !valid) {
        return std::unexpected(valid.error());
    }
    auto destination = destination_path(skill, skills_directory, destination_name, fs);
    if (!destination) return std::unexpected(destination.error());
    return write_skill_directory(skill, *destination, overwrite, fs);
}

Result<Skill> replace_to(const Skill& skill, const std::optional<std::string>& skills_directory,
                         const std::optional<std::string>& destination_name, fs::FileSystem& fs) {
    if (auto valid = validate_for_install(skill, destination_name); !valid) {
        return std::unexpected(valid.error());
    }
    auto destination = destination_path(skill, skills_directory, destination_name, fs);
    if (!destination) return std::unexpected(destination.error());
    auto staging = fs::sibling_temp_path(*destination);
    if (!staging) return std::unexpected(staging.error());

    if (auto written = write_skill_directory(skill, *staging, false, fs); !written) {
        if (auto present = fs.exists(*staging); present && *present) {
            if (auto removed = fs.remove_tree(*staging); !removed) {
                std::fprintf(stderr, "mivora: failed to clean up temporary replacement %s: %s\n",
                             staging->c_str(), removed.error().message().c_str());
            }
        }
        return written;
    }
    if (auto replaced = fs.replace_tree(*destination, *staging); !replaced) {
        return std::unexpected(replaced.error());
    }
    return load_skill_directory(fs, *destination);
}

}  // namespace mivora::skill
