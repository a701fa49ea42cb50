/*
 * Expands a leading tilde against the home directory and makes paths absolute against the working
 * directory, working on text only and without normalising.
 */
#include "core/dirs/tilde.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/dirs/home.hpp"
#include "core/dirs/path_text.hpp"

namespace mivora::dirs {

Result<std::string> expand_tilde(std::string_view raw, const Environment& environment) {
    std::string text(raw);
    if (text != "~" && !text.starts_with("~/")) return text;

    auto home = home_directory(environment);
    if (!home) return std::unexpected(home.error());
    std::string_view rest = text;
    // A bare "~" gives an empty rest, and join_path then returns the home directory itself.
    if (rest == "~") rest = {};
    while (rest.starts_with("~/")) rest.remove_prefix(2);
    return join_path(*home, rest);
}

Result<std::string> current_directory() {
    std::vector<char> buffer(4096);
    // getcwd fails with ERANGE when the buffer is too short. The buffer then doubles and the call
    // is retried; any other error is returned.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::unexpected(last_os_error());
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

Result<std::string> absolute_directory(std::string_view text, const Environment& environment) {
    auto expanded = expand_tilde(text, environment);
    if (!expanded) return expanded;
    if (expanded->starts_with('/')) return expanded;
    auto cwd = current_directory();
    if (!cwd) return cwd;
    return join_path(*cwd, *expanded);
}

}  // namespace mivora::dirs
