/*
 * Finds the files bundled with a skill and attaches them to a parsed record. ResourceWalk goes
 * depth-first through the skill directory in sorted name order. It counts every listed name and
 * every taken file's bytes against limits shared by the whole tree, and keeps the identities of
 * the directories on the current path so that links looping back are skipped. Going past a bound
 * fails the whole collection, while a listing or type error only ends the walk and is kept as
 * `failure` next to what was found. load_skill_text parses, collects and then sorts, and
 * load_skill_file and load_skill_directory read a document and hand it to load_skill_text.
 */
#include "core/skill/resources.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

namespace mivora::skill {

namespace {

// Case-insensitive match against "skill.md" that folds only ASCII A–Z, so "SKILL.md" and
// "Skill.MD" match and any other byte must be equal; the length check comes first so the loop
// never indexes past kName.
bool is_skill_markdown(std::string_view name) {
    constexpr std::string_view kName = "skill.md";
    if (name.size() != kName.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

// Takes the vector by value and returns it sorted, so walks and the document search visit names in
// byte order whatever order the file system lists them in.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

Error too_many_entries() {
    return Error(fmt::format("skill resources exceed maximum {} entries", kMaxResourceEntries));
}

Error too_many_bytes() {
    return Error(fmt::format("skill resources exceed maximum {} bytes", kMaxResourceBytes));
}

// Used once through run(); entries_ and bytes_ build up across every directory, so the bounds
// cover the whole tree, not each directory on its own.
class ResourceWalk {
public:
    ResourceWalk(fs::FileSystem& fs, std::string root, ResourceContents contents)
        : fs_(fs), root_(std::move(root)), contents_(contents) {}

    Result<ResourceCollection> run() {
        ResourceCollection out;
        // The root's identity is recorded first so that a link inside the tree pointing back at
        // the root is caught as a loop; if the identity is unknown or the query fails, the root is
        // simply not recorded.
        if (auto id = fs_.identity(root_); id && *id) on_path_.push_back(**id);
        if (auto done = walk(root_, "", 0, out); !done) {
            // Only bound failures, flagged through beyond(), become an error for the caller; any
            // other error ends the walk but keeps the resources already found.
            if (beyond_bounds_) return std::unexpected(done.error());
            out.failure = done.error();
        }
        return out;
    }

private:
    // relative is the path of directory below the root, "" for the root itself.
    Status walk(const std::string& directory, const std::string& relative, int depth,
                ResourceCollection& out) {
        auto names = fs_.list_files(directory);
        if (!names) return std::unexpected(names.error());
        // Written as a subtraction so the sum cannot overflow, and entries_ never passes the
        // maximum, so it cannot underflow either. With 99,990 names counted, a listing of 10
        // passes and one of 11 fails; names skipped below still count.
        if (names->size() > kMaxResourceEntries - entries_) return beyond(too_many_entries());
        entries_ += names->size();
        for (const std::string& name : sorted(std::move(*names))) {
            const std::string child = fs::join_path(directory, name);
            // A name that is not a plain entry name ("..", "a/b") would lead
            // out of the skill directory or give an unusable resource path.
            if (!fs::is_normal_name(name)) {
                out.warnings.push_back(fmt::format("path {} is not inside skill directory", child));
                continue;
            }
            auto directory_child = fs_.is_dir(child);
            if (!directory_child) return std::unexpected(directory_child.error());
            const std::string child_relative = relative.empty() ? name : relative + "/" + name;
            if (*directory_child) {
                if (auto entered = descend(child, child_relative, depth + 1, out); !entered) {
                    return entered;
                }
                continue;
            }
            // Only the document at the root itself (relative empty) is left out; a skill.md in a
            // subdirectory is taken as an ordinary resource.
            if (relative.empty() && is_skill_markdown(name)) continue;
            if (auto taken = take_file(child, child_relative, out); !taken) return taken;
        }
        return {};
    }

    // Adds one file as a resource, its size counted against the bounds. The
    // size is asked first where the file system knows it, so that neither
    // mode reads what it would have to refuse.
    Status take_file(const std::string& path, const std::string& relative,
                     ResourceCollection& out) {
        std::optional<std::uint64_t> size;
        if (auto known = fs_.file_size(path); known) size = *known;
        // A known size within the read limit is counted before anything is read, and PathsOnly
        // stops here without reading. An unknown or larger size falls through to a bounded read.
        if (size && *size <= fs::kDefaultReadLimit) {
            if (auto counted = count_bytes(*size); !counted) return counted;
            if (contents_ == ResourceContents::PathsOnly) {
                out.resources.push_back(Resource{relative, resource_kind(relative), {}});
                return {};
            }
        }
        auto bytes = fs_.read_bytes(path, fs::kDefaultReadLimit);
        // An unreadable file is only a warning and is left out of the resources.
        if (!bytes) {
            out.warnings.push_back(fmt::format("{}: could not read bundled resource ({})", path,
                                               bytes.error().message()));
            return {};
        }
        // Counts the bytes actually read only when the size was not counted above, so no file is
        // counted twice.
        if (!size || *size > fs::kDefaultReadLimit) {
            if (auto counted = count_bytes(bytes->size()); !counted) return counted;
        }
        // PathsOnly reaches this point only when the size had to be learned by reading; the bytes
        // are dropped once counted.
        if (contents_ == ResourceContents::PathsOnly) bytes->clear();
        out.resources.push_back(Resource{relative, resource_kind(relative), std::move(*bytes)});
        return {};
    }

    Status count_bytes(std::uint64_t size) {
        // Same overflow-free form as the entry check: with 100 bytes left under the maximum, a
        // 100-byte file passes and a 101-byte file fails.
        if (size > kMaxResourceBytes - bytes_) return beyond(too_many_bytes());
        bytes_ += size;
        return {};
    }

    // Sets the flag that makes run() return the error instead of keeping it as `failure`.
    Status beyond(Error error) {
        beyond_bounds_ = true;
        return std::unexpected(std::move(error));
    }

    // Links may lead back up the tree (loop -> .); following one would walk
    // the same files again at every level until paths grow too long.
    Status descend(const std::string& directory, const std::string& relative, int depth,
                   ResourceCollection& out) {
        // on_path_ holds only ancestors, so the same directory reached through two separate links
        // is walked twice; only the entry and byte bounds limit that case.
        std::optional<fs::FileIdentity> identity;
        if (auto id = fs_.identity(directory); id) identity = *id;
        if (identity) {
            if (std::find(on_path_.begin(), on_path_.end(), *identity) != on_path_.end()) {
                out.warnings.push_back(fmt::format(
                    "{}: skipped directory that loops back into its own tree", directory));
                return {};
            }
        } else if (depth > kMaxResourceDepth) {
            out.warnings.push_back(fmt::format(
                "{}: skipped directory nested more than {} levels deep", directory,
                kMaxResourceDepth));
            return {};
        }
        // The push and pop around the walk keep on_path_ equal to the chain of ancestors; the pop
        // runs even when the walk fails.
        if (identity) on_path_.push_back(*identity);
        auto walked = walk(directory, relative, depth, out);
        if (identity) on_path_.pop_back();
        return walked;
    }

    fs::FileSystem& fs_;
    std::string root_;
    ResourceContents contents_;
    std::vector<fs::FileIdentity> on_path_;
    std::uint64_t entries_ = 0;
    std::uint64_t bytes_ = 0;
    bool beyond_bounds_ = false;
};

}  // namespace

// The first component decides the kind: "scripts/x/run.sh" gives "script", while a path with no
// slash, even "scripts" alone, gives "other".
std::string resource_kind(std::string_view relative_path) {
    const std::string_view first = relative_path.substr(0, relative_path.find('/'));
    if (first == relative_path) return "other";  // a file directly in the skill directory
    if (first == "scripts") return "script";
    if (first == "references") return "reference";
    if (first == "assets") return "asset";
    return "other";
}

Status validate_resource_path(std::string_view relative_path) {
    auto invalid = [&] {
        return fail(fmt::format("invalid relative resource path: {}", relative_path));
    };
    // Rejects empty and absolute paths, and any backslash or colon, so drive letters and Windows
    // separators never pass.
    if (relative_path.empty() || relative_path.front() == '/') return invalid();
    if (relative_path.find_first_of("\\:") != std::string_view::npos) return invalid();
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative_path.find('/', start);
        // When no slash is left, slash is npos and slash - start is huge, so substr takes the
        // rest. Empty parts reject leading, trailing and doubled slashes ("a//b").
        const std::string_view part = relative_path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return invalid();
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The document itself, in any letter case, cannot be a top-level resource.
    if (is_skill_markdown(relative_path)) return invalid();
    return {};
}

// Applies the walk's limits to an existing list, counting resources rather than every name met;
// the running sum stops at the first resource past the byte limit.
Status check_resource_bounds(const std::vector<Resource>& resources) {
    if (resources.size() > kMaxResourceEntries) return std::unexpected(too_many_entries());
    std::uint64_t bytes = 0;
    for (const Resource& resource : resources) {
        bytes += resource.raw.size();
        if (bytes > kMaxResourceBytes) return std::unexpected(too_many_bytes());
    }
    return {};
}

Result<ResourceCollection> collect_resources(fs::FileSystem& fs, const std::string& root,
                                             ResourceContents contents) {
    return ResourceWalk(fs, root, contents).run();
}

Result<Skill> load_skill_text(fs::FileSystem& fs, std::string_view text,
                              std::optional<std::string> path, const Provenance& provenance,
                              ResourceContents contents) {
    // Without a path the record has no directory and no resources.
    if (!path) return skill_from_text(text, std::nullopt, provenance);

    auto resolved = fs.resolve(*path);
    if (!resolved) return std::unexpected(resolved.error());
    std::string directory = *resolved;
    // A path naming skill.md in any case is replaced by its parent; any other path is taken as the
    // skill directory itself.
    if (auto split = fs::split_path(*resolved); split && is_skill_markdown(split->name)) {
        directory = split->parent;
    }
    auto skill = skill_from_text(text, directory, provenance);
    if (!skill) return skill;

    // If the directory test fails or the path is not a directory, resources stay empty and no
    // warning is added.
    if (auto is_directory = fs.is_dir(directory); is_directory && *is_directory) {
        auto found = collect_resources(fs, directory, contents);
        if (!found) return std::unexpected(found.error());
        skill->resources = std::move(found->resources);
        skill->resource_warnings = std::move(found->warnings);
        // A partial walk keeps its resources and reports the stopping error as one more warning.
        if (found->failure) {
            skill->resource_warnings.push_back(
                fmt::format("{}: could not enumerate bundled resources ({})", directory,
                            found->failure->message()));
        }
    }
    // Resources end up in path order rather than traversal order, and warnings are sorted as well,
    // so records compare equal across file systems that list names differently.
    std::stable_sort(skill->resources.begin(), skill->resources.end(),
                     [](const Resource& a, const Resource& b) {
                         return a.relative_path < b.relative_path;
                     });
    std::sort(skill->resource_warnings.begin(), skill->resource_warnings.end());
    return skill;
}

Result<Skill> load_skill_file(fs::FileSystem& fs, const std::string& path,
                              const Provenance& provenance, ResourceContents contents) {
    auto text = fs::read_text(fs, path);
    if (!text) return std::unexpected(text.error());
    return load_skill_text(fs, *text, path, provenance, contents);
}

Result<Skill> load_skill_directory(fs::FileSystem& fs, const std::string& directory,
                                   const Provenance& provenance, ResourceContents contents) {
    auto resolved = fs.resolve(directory);
    if (!resolved) return std::unexpected(resolved.error());
    // The directory is resolved and must exist as a directory before it is searched for the
    // document.
    auto is_directory = fs.is_dir(*resolved);
    if (!is_directory) return std::unexpected(is_directory.error());
    if (!*is_directory) return fail("entity not found");

    auto names = fs.list_files(*resolved);
    if (!names) return std::unexpected(names.error());
    // The first non-directory name matching skill.md wins in byte order, where uppercase sorts
    // first, so "SKILL.md" is chosen over "skill.md".
    for (const std::string& name : sorted(std::move(*names))) {
        if (!is_skill_markdown(name)) continue;
        const std::string document = fs::join_path(*resolved, name);
        auto nested = fs.is_dir(document);
        if (!nested) return std::unexpected(nested.error());
        if (*nested) continue;
        auto text = fs::read_text(fs, document);
        if (!text) return std::unexpected(text.error());
        // The document's own path is passed on, so load_skill_text takes its parent as the skill
        // directory.
        return load_skill_text(fs, *text, document, provenance, contents);
    }
    return fail("entity not found");
}

// Linear scan returning a pointer into skill.resources, valid only while that vector is unchanged;
// nullptr when nothing matches.
const Resource* get_resource(const Skill& skill, std::string_view relative_path) {
    for (const Resource& resource : skill.resources) {
        if (resource.relative_path == relative_path) return &resource;
    }
    return nullptr;
}

// Returns copies, raw bytes included.
std::vector<Resource> resources_of_kind(const Skill& skill, std::string_view kind) {
    std::vector<Resource> found;
    for (const Resource& resource : skill.resources) {
        if (resource.kind == kind) found.push_back(resource);
    }
    return found;
}

}  // namespace mivora::skill
