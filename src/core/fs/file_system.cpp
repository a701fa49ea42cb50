#include "core/fs/file_system.hpp"

#include <unistd.h>

#include <atomic>

#include <fmt/format.h>

#include "core/util/utf8.hpp"


namespace mivora::fs {

namespace {

std::atomic<std::uint64_t> sibling_counter{0};

}  // namespace

Result<std::string> read_text(FileSystem& fs, const std::string& path) {
    auto bytes = fs.read_bytes(path, kDefaultReadLimit);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto invalid = utf8::find_invalid(*bytes)) {
        return fail(fmt::format("invalid UTF-8 in {}: {}", path, invalid->reason()));
    }
    return bytes;
}

Status write_text(FileSystem& fs, const std::string& path, std::string_view text) {
    return fs.write_bytes(path, text);
}

Status write_file(FileSystem& fs, const std::string& path, std::string_view bytes,
                  bool overwrite) {
    if (auto split = split_path(path); split && !split->parent.empty() &&
                                       is_normal_name(split->name)) {
        if (auto made = fs.make_dir(split->parent, true, true); !made) return made;
    }
    auto present = fs.exists(path);
    if (!present) return std::unexpected(present.error());
    if (*present && !overwrite) {
        return fail(fmt::format("refusing to overwrite existing file: {}", path));
    }
    return fs.write_bytes(path, bytes);
}

std::string sibling_temp_prefix(std::string_view name) {
    return fmt::format(".{}.mivora-tmp-", name);
}

Result<std::string> sibling_temp_path(std::string_view path) {
    auto split = split_path(path);
    if (!split) return fail(fmt::format("skill destination has no parent: {}", path));
    if (!is_normal_name(split->name) || !utf8::is_valid(split->name)) {
        return fail(fmt::format("skill destination has no valid name: {}", path));
    }
    const std::uint64_t counter = sibling_counter.fetch_add(1);
    return join_path(split->parent, fmt::format("{}{}-{}", sibling_temp_prefix(split->name),
                                                static_cast<long>(::getpid()), counter));
}

std::optional<PathSplit> split_path(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return std::nullopt;
    const std::string_view trimmed = path.substr(0, end);
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return PathSplit{"", std::string(trimmed)};
    std::size_t parent_end = slash;
    while (parent_end > 0 && trimmed[parent_end - 1] == '/') --parent_end;
    std::string parent(parent_end == 0 ? std::string_view("/") : trimmed.substr(0, parent_end));
    return PathSplit{std::move(parent), std::string(trimmed.substr(slash + 1))};
}

bool is_normal_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

std::string join_path(std::string_view base, std::string_view name) {
    if (base.empty()) return std::string(name);
    if (base.back() == '/') return fmt::format("{}{}", base, name);
    return fmt::format("{}/{}", base, name);
}

}  // namespace mivora::fs
