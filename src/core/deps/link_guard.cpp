/*
 * Finds symbolic links on the native disk that lead out of a skill directory. Paths are resolved
 * with realpath and compared with the resolved skill directory. When a resource resolves outside,
 * escaping_link walks its path one component at a time to name the responsible link, and that
 * resource is dropped. Other file systems are left alone.
 */
#include "core/deps/link_guard.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "core/fs/native_file_system.hpp"

namespace mivora::deps {
namespace {

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

bool is_link(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Inside means equal to root or below it at a "/" boundary: with root "/a/b", "/a/b/x" is inside
// but "/a/bc" is not. A path that cannot be resolved counts as outside, and a root of "/" holds
// every resolved path.
bool stays_inside(const std::string& path, const std::string& root) {
    auto real = real_path(path);
    if (!real) return false;
    return *real == root || (real->starts_with(root) && (*real)[root.size()] == '/') ||
           root == "/";
}

// The first link on the way from the skill directory to relative that leaves it.
std::optional<std::string> escaping_link(const std::string& directory, std::string_view relative,
                                         const std::string& root) {
    // Joins one segment at a time, so each prefix of the path is checked with lstat. The first
    // link found that resolves outside root is returned.
    std::string path = directory;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        path = fs::join_path(path, relative.substr(start, slash - start));
        if (is_link(path) && !stays_inside(path, root)) return path;
        if (slash == std::string_view::npos) return std::nullopt;
        start = slash + 1;
    }
}

}  // namespace

bool leaves_directory(fs::FileSystem& fs, const std::string& path, const std::string& root) {
    if (dynamic_cast<fs::NativeFileSystem*>(&fs) == nullptr) return false;
    auto real_root = real_path(root);
    // A root that cannot be resolved makes every path count as leaving it.
    return !real_root || !stays_inside(path, *real_root);
}

bool drop_escaping_links(fs::FileSystem& fs, skill::Skill& skill, const WarningSink& warn) {
    if (dynamic_cast<fs::NativeFileSystem*>(&fs) == nullptr || !skill.path) return true;
    const std::string& directory = *skill.path;
    auto root = real_path(directory);
    if (!root) return true;

    auto report = [&](const std::string& link) {
        if (warn) warn(fmt::format("skipping link {} that leaves the skill directory", link));
    };
    // Both spellings are checked, since either one may be the skill's document.
    for (const char* name : {"SKILL.md", "skill.md"}) {
        const std::string document = fs::join_path(directory, name);
        if (is_link(document) && !stays_inside(document, *root)) {
            report(document);
            return false;
        }
    }

    // Gives one warning per link, even when several resources reach outside through the same
    // directory link.
    std::set<std::string> reported;
    std::erase_if(skill.resources, [&](const skill::Resource& resource) {
        const std::string full = fs::join_path(directory, resource.relative_path);
        // Only resources that resolve outside root are traced further.
        if (stays_inside(full, *root)) return false;
        auto link = escaping_link(directory, resource.relative_path, *root);
        if (!link) return false;  // vanished or unreadable; nothing leads outside
        if (reported.insert(*link).second) report(*link);
        return true;
    });
    return true;
}

}  // namespace mivora::deps
