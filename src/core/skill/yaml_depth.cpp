#include "core/skill/yaml_depth.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/skill/frontmatter.hpp"

namespace mivora::skill {

namespace {

std::size_t leading_blanks(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && line[n] == ' ') ++n;
    return n;
}

// An upper bound of the nesting depth the YAML reader will recurse through:
// block indentation levels, compact "- " / "? " entries and "key: " values on
// a line, and open flow collections. Quoted and block scalars are skipped so
// that brackets inside text do not count. A quote that the reader sees as
// text (a plain scalar going on with "'y") would hide everything after it, so
// callers also estimate with quotes ended at each line end and take the larger.
int estimate_depth(std::string_view text, bool quotes_span_lines) {
    std::vector<std::size_t> indents;
    int flow = 0;
    int deepest = 0;
    char quote = 0;
    std::optional<std::size_t> block_scalar_parent;
    for (std::string_view line : split_lines(text)) {
        if (!quotes_span_lines) quote = 0;
        if (block_scalar_parent) {
            std::size_t indent = leading_blanks(line);
            if (indent == line.size() || indent > *block_scalar_parent) continue;
            block_scalar_parent.reset();
        }
        std::size_t pos = 0;
        int line_depth = 0;
        bool node_start = true;
        if (quote == 0 && flow == 0) {
            std::size_t indent = leading_blanks(line);
            if (indent == line.size() || line[indent] == '#') continue;
            while (!indents.empty() && indents.back() >= indent) indents.pop_back();
            indents.push_back(indent);
            pos = indent;
            while (pos < line.size() && (line[pos] == '-' || line[pos] == '?') &&
                   (pos + 1 == line.size() || line[pos + 1] == ' ')) {
                ++line_depth;
                pos = std::min(line.size(), pos + 1);
                while (pos < line.size() && line[pos] == ' ') ++pos;
            }
        }
        auto depth_now = [&] { return static_cast<int>(indents.size()) + line_depth + flow; };
        char previous = ' ';
        for (; pos < line.size(); ++pos) {
            char c = line[pos];
            if (quote != 0) {
                if (quote == '"' && c == '\\') {
                    ++pos;
                } else if (c == quote) {
                    if (quote == '\'' && pos + 1 < line.size() && line[pos + 1] == '\'')
                        ++pos;
                    else
                        quote = 0;
                }
                previous = c;
                continue;
            }
            if (c == '#' && (previous == ' ' || previous == '\t')) break;
            bool opens_node = node_start || (flow > 0 && std::string_view("[{,:").find(previous) !=
                                                             std::string_view::npos);
            if (c == ' ' || c == '\t') {
                previous = c;
                continue;
            }
            if (opens_node && (c == '"' || c == '\'')) {
                quote = c;
            } else if ((c == '[' || c == '{') && (opens_node || flow > 0)) {
                ++flow;
                deepest = std::max(deepest, depth_now());
            } else if ((c == ']' || c == '}') && flow > 0) {
                --flow;
            } else if (c == ':' && flow == 0 &&
                       (pos + 1 == line.size() || line[pos + 1] == ' ' || line[pos + 1] == '\t')) {
                ++line_depth;
                previous = c;
                node_start = true;
                continue;
            } else if ((c == '|' || c == '>') && node_start && flow == 0) {
                block_scalar_parent = indents.empty() ? 0 : indents.back();
                break;
            }
            node_start = false;
            if (c != ' ') previous = c;
        }
        deepest = std::max(deepest, depth_now());
    }
    return deepest;
}

}  // namespace

int estimate_yaml_depth(std::string_view text) {
    return std::max(estimate_depth(text, true), estimate_depth(text, false));
}

}  // namespace mivora::skill
