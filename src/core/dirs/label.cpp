#include "core/dirs/label.hpp"

#include <fmt/format.h>

namespace mivora::dirs {
namespace {

// The last component that names something: empty and "." components are
// passed over, and a path ending in ".." (or naming none) has none.
std::string_view last_name(std::string_view text) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    return last == ".." ? std::string_view{} : last;
}

}  // namespace

DirectoryLabel directory_label(std::string_view text, Scope scope) {
    if (auto agent = agent_of_directory(text)) {
        return {fmt::format("{} {}", agent_name(*agent), scope_name(scope)), agent_colour(*agent)};
    }
    std::string_view name = last_name(text);
    if (name.empty()) name = text;
    return {fmt::format("{} ({})", name, scope_name(scope)), Colour::white};
}

}  // namespace mivora::dirs
