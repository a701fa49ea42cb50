#include "core/skill/install.hpp"

#include <algorithm>
#include <cstdint>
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

Status write_skill_files(const Skill& skill, const std::string& directory, bool overwrite,
                         fs::FileSystem& fs) {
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
    if (auto written = write("SKILL.md", *document); !written) return written;
    for (const Resource& resource : skill.resources) {
        if (auto written = write(resource.relative_path, resource.raw); !written) return written;
    }
    return {};
}

// Copies what an installed copy holds beyond a new version into the tree
// built for it: every entry of `from` whose path is still free in `to`, so
// the new version's files win and the user's own files survive. Links are
// copied as links, never followed, so nothing outside the copy is read or
// written through them. Bounded like a skill's resources.
class CarryOver {
public:
    CarryOver(fs::FileSystem& fs, std::string from, std::string to)
        : fs_(fs), from_(std::move(from)), to_(std::move(to)) {}

    Status run() { return carry(""); }

private:
    Status carry(const std::string& relative, int depth = 0) {
        if (depth > kMaxResourceDepth) {
            return fail(fmt::format("installed copy {} is nested more than {} levels deep",
                                    from_, kMaxResourceDepth));
        }
        auto entries = fs_.list_entries(fs::join_path(from_, relative));
        if (!entries) return std::unexpected(entries.error());
        entries_ += entries->size();
        if (entries_ > kMaxResourceEntries) {
            return fail(fmt::format("installed copy {} exceeds maximum {} entries", from_,
                                    kMaxResourceEntries));
        }
        std::sort(entries->begin(), entries->end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const fs::DirectoryEntry& entry : *entries) {
            if (!fs::is_normal_name(entry.name)) continue;
            const std::string path = fs::join_path(relative, entry.name);
            if (auto carried = carry_entry(path, entry.is_real_directory, depth); !carried) {
                return carried;
            }
        }
        return {};
    }

    // Where both trees have an entry, the new version's file wins; a link or
    // a change between file and directory is refused, as writing the new
    // version in place would have been.
    Status carry_entry(const std::string& relative, bool directory, int depth) {
        const std::string source = fs::join_path(from_, relative);
        const std::string target = fs::join_path(to_, relative);
        auto taken = occupied(target);
        if (!taken) return std::unexpected(taken.error());
        auto link = fs_.is_link(source);
        if (!link) return std::unexpected(link.error());
        if (*link) {
            if (!*taken) return fs_.copy_link(source, target);
            return fail(fmt::format("refusing to write through symbolic link: {}", source));
        }
        auto new_directory = *taken ? fs_.is_dir(target) : Result<bool>(directory);
        if (!new_directory) return std::unexpected(new_directory.error());
        if (*new_directory != directory) {
            return fail(fmt::format("refusing to replace {} with a {}: {}",
                                    directory ? "directory" : "file",
                                    directory ? "file" : "directory", source));
        }
        if (directory) {
            if (!*taken) {
                if (auto made = fs_.make_dir(target, false, false); !made) return made;
            }
            return carry(relative, depth + 1);
        }
        if (!*taken) {
            auto bytes = fs_.read_bytes(source, fs::kDefaultReadLimit);
            if (!bytes) return std::unexpected(bytes.error());
            bytes_ += bytes->size();
            if (bytes_ > kMaxResourceBytes) {
                return fail(fmt::format("installed copy {} exceeds maximum {} bytes", from_,
                                        kMaxResourceBytes));
            }
            if (auto written = fs_.write_below(to_, relative, *bytes, false); !written) {
                return written;
            }
        }
        // A file written over in place would have kept its mode (a script
        // made executable, say); so does the merge.
        return fs_.copy_mode(source, target);
    }

    // Whether anything, a dangling link included, stands at path.
    Result<bool> occupied(const std::string& path) {
        auto present = fs_.exists(path);
        if (!present) return std::unexpected(present.error());
        if (*present) return true;
        return fs_.is_link(path);
    }

    fs::FileSystem& fs_;
    std::string from_;
    std::string to_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
};

// Builds the skill in a new temporary sibling of destination, with the files
// of the installed copy that the skill does not replace when `keep_old`, and
// swaps it in: the destination holds exactly the old or exactly the new tree.
Result<Skill> build_beside_and_swap(const Skill& skill, const std::string& destination,
                                    bool keep_old, fs::FileSystem& fs, Warnings& warnings) {
    auto staging = fs::make_sibling_temp_dir(fs, destination);
    if (!staging) return std::unexpected(staging.error());
    Status built = write_skill_files(skill, *staging, false, fs);
    if (built && keep_old) built = CarryOver(fs, destination, *staging).run();
    if (built) {
        // Read back before the swap: a tree that would not load is not swapped in.
        auto loaded = load_skill_directory(fs, *staging);
        if (!loaded) built = std::unexpected(loaded.error());
    }
    if (!built) {
        remove_leftover(fs, "temporary replacement", *staging, warnings);
        return std::unexpected(built.error());
    }
    if (auto replaced = fs.replace_tree(destination, *staging, warnings); !replaced) {
        return std::unexpected(replaced.error());
    }
    return load_skill_directory(fs, destination);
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
    if (auto written = write_skill_files(skill, directory, overwrite, fs); !written) {
        return std::unexpected(written.error());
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

    // Overwriting an installed copy merges beside it and swaps, so that a
    // crash or a second download never leaves a mix of both versions. A
    // destination that is a link or not a directory is refused below, as
    // the in-place writes never go through a link.
    if (overwrite && *present && !*link) {
        auto directory = fs.is_dir(*destination);
        if (!directory) return std::unexpected(directory.error());
        if (*directory) return build_beside_and_swap(skill, *destination, true, fs, warnings);
    }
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
    return build_beside_and_swap(skill, *destination, false, fs, warnings);
}

}  // namespace mivora::skill
