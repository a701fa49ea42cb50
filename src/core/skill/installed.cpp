/*
 * Reads a skills directory three ways. discover_installed loads every sub-directory and stops at
 * the first that fails to load; list_installed sorts loadable and unloadable entries apart and
 * reads resource paths only; remove_installed picks one skill out of discover_installed and
 * deletes its tree. Entries are sorted by name first, so results come in a fixed order, and
 * temporary siblings from a replacement are skipped.
 */
#include "core/skill/installed.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/skill/resources.hpp"

namespace mivora::skill {

Result<std::vector<Skill>> discover_installed(fs::FileSystem& fs,
                                              const std::string& skills_directory) {
    // Every child path below is joined onto this resolved form, not the path as given.
    auto directory = fs.resolve(skills_directory);
    if (!directory) return std::unexpected(directory.error());
    auto present = fs.exists(*directory);
    if (!present) return std::unexpected(present.error());
    // A missing skills directory gives an empty list, not an error.
    if (!*present) return std::vector<Skill>{};
    auto is_directory = fs.is_dir(*directory);
    if (!is_directory) return std::unexpected(is_directory.error());
    // Something other than a directory at the path fails, with the path as the message.
    if (!*is_directory) return fail(*directory);

    auto names = fs.list_files(*directory);
    if (!names) return std::unexpected(names.error());
    // Sorting also fixes which bad child is reported when several would fail.
    std::sort(names->begin(), names->end());
    std::vector<Skill> skills;
    for (const std::string& name : *names) {
        // A replacement in progress, or one a killed process left behind, is
        // not an installed skill.
        if (fs::is_sibling_temp_name(name)) continue;
        const std::string child = fs::join_path(*directory, name);
        auto child_is_directory = fs.is_dir(child);
        if (!child_is_directory) return std::unexpected(child_is_directory.error());
        // Plain files beside the skill directories are ignored.
        if (!*child_is_directory) continue;
        auto skill = load_skill_directory(fs, child);
        if (!skill) return fail(fmt::format("Invalid installed skill: {}", child), skill.error());
        skills.push_back(std::move(*skill));
    }
    return skills;
}

Result<InstalledListing> list_installed(fs::FileSystem& fs,
                                        const std::string& skills_directory) {
    // exists and is_dir follow links and count every failure as absence.
    auto present = fs.exists(skills_directory);
    // A failed check therefore gives an empty listing rather than an error.
    if (!present || !*present) return InstalledListing{};
    auto is_directory = fs.is_dir(skills_directory);
    if (!is_directory) return std::unexpected(is_directory.error());
    if (!*is_directory) return fail(skills_directory);

    auto entries = fs.list_entries(skills_directory);
    if (!entries) return std::unexpected(entries.error());
    std::sort(entries->begin(), entries->end(),
              [](const fs::DirectoryEntry& a, const fs::DirectoryEntry& b) {
                  return a.name < b.name;
              });
    InstalledListing listing;
    for (const fs::DirectoryEntry& entry : *entries) {
        if (!entry.is_real_directory || fs::is_sibling_temp_name(entry.name)) continue;
        // The real bytes of the name, so that a name that is not UTF-8 is
        // still loaded, shown and removed where it is.
        const std::string path = fs::join_path(skills_directory, entry.path_name());
        // PathsOnly keeps listing cheap: no resource bytes are read.
        auto skill = load_skill_directory(fs, path, {}, ResourceContents::PathsOnly);
        if (skill) {
            listing.skills.push_back(std::move(*skill));
        } else {
            // An unloadable directory is recorded with its message and the listing goes on.
            listing.invalid.push_back(
                InvalidInstalledSkill{entry.name, path, skill.error().message()});
        }
    }
    return listing;
}

Result<Skill> remove_installed(fs::FileSystem& fs, const std::string& skills_directory,
                               std::string_view name) {
    auto skills = discover_installed(fs, skills_directory);
    if (!skills) return std::unexpected(skills.error());

    // A match on the directory name wins over any frontmatter name.
    const Skill* chosen = nullptr;
    for (const Skill& skill : *skills) {
        if (directory_name(skill) == name) {
            chosen = &skill;
            break;
        }
    }
    // Fallback on frontmatter name: with skills named "pdf" in directories "a" and "b", name "pdf"
    // counts 2 and fails; with one, that skill is chosen.
    if (chosen == nullptr) {
        std::size_t count = 0;
        for (const Skill& skill : *skills) {
            if (skill.name != name) continue;
            if (count++ == 0) chosen = &skill;
        }
        if (count == 0) return fail(fmt::format("installed skill not found: {}", name));
        if (count > 1) return fail(fmt::format("multiple installed skills match name: {}", name));
    }
    // Only a skill loaded from a directory carries a path to remove.
    if (!chosen->path) return fail(fmt::format("installed skill has no directory: {}", name));
    // remove_tree takes a link itself away and never follows it.
    if (auto removed = fs.remove_tree(*chosen->path); !removed) {
        return std::unexpected(removed.error());
    }
    // chosen points into *skills, which is still alive here, so the skill is returned by copy.
    return *chosen;
}

}  // namespace mivora::skill
