#include "core/dirs/path_text.hpp"

#include "core/util/utf8.hpp"

namespace mivora::dirs {

bool is_valid_utf8(std::string_view text) { return utf8::is_valid(text); }

std::string utf8_lossy(std::string_view text) { return utf8::lossy(text); }

std::string join_path(std::string_view base, std::string_view rest) {
    std::string joined(base);
    if (rest.empty()) return joined;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += rest;
    return joined;
}

}  // namespace mivora::dirs
