/*
 * Writes one YAML mapping entry back out as block text by walking a yaml-cpp node tree.
 * Writer::entry writes the key, then value_after_colon picks an inline scalar or flow collection,
 * or block lines that block_items and flow recurse into. Every piece goes through text(), which
 * charges a byte budget shared with the caller. Every level is checked against
 * kMaxFrontmatterDepth. On the first failure its reason is kept and every caller returns false, so
 * write_yaml_entry returns that reason instead of partial output.
 */
#include "core/skill/yaml_writer.hpp"

#include <fmt/format.h>

#include <string_view>

#include "core/skill/rendering.hpp"
#include "core/skill/yaml_depth.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

enum class Context { kBlock, kFlow };

// Whether a scalar that was plain in the source can be written bare again
// and read back as the same text.
bool writable_bare(std::string_view text, Context context) {
    // A reader would drop leading or trailing blanks, and an empty plain scalar reads back as
    // null, so both are quoted.
    if (text.empty() || utf8::trim(text).size() != text.size()) return false;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    // "-", "?" and ":" may start a plain scalar ("-5", "?x") when something
    // other than a blank follows.
    char first = text.front();
    if (std::string_view("-?:").find(first) != std::string_view::npos) {
        // A lone "-" or "- x" would read as a sequence entry rather than text, while "-5" passes.
        if (text.size() == 1 || text[1] == ' ') return false;
    } else if (std::string_view(",[]{}#&*!|>'\"%@`").find(first) != std::string_view::npos) {
        return false;
    }
    // A trailing ":" or an inner ": " would read as a mapping key, and " #" would start a comment
    // that cuts the value short.
    if (text.back() == ':' || text.find(": ") != std::string_view::npos ||
        text.find(" #") != std::string_view::npos)
        return false;
    if (context == Context::kFlow && text.find_first_of(",[]{}") != std::string_view::npos)
        return false;
    return true;
}

class Writer {
public:
    explicit Writer(std::size_t& budget) : budget_(budget) {}

    bool entry(const YAML::Node& key, const YAML::Node& value, std::size_t indent) {
        return text(std::string(indent, ' ')) && key_text(key) && text(":") &&
               value_after_colon(value, indent, 0);
    }

    std::string take() { return std::move(out_); }
    const std::string& failure() const { return failure_; }

private:
    bool text(std::string_view part) {
        // A part is never written in part: if it does not fit, nothing of it is charged or
        // appended.
        if (part.size() > budget_) return stop("the entries expand to too many bytes");
        budget_ -= part.size();
        out_ += part;
        return true;
    }

    bool stop(std::string reason) {
        if (failure_.empty()) failure_ = std::move(reason);
        return false;
    }

    bool deeper(int depth) {
        if (depth < kMaxFrontmatterDepth) return true;
        return stop(fmt::format("nesting deeper than {} levels is not supported",
                                kMaxFrontmatterDepth));
    }

    // "!!str ", "!local " or "!<...> " for an explicit tag; nothing otherwise.
    static std::string tag_prefix(const YAML::Node& node) {
        const std::string& tag = node.Tag();
        // yaml-cpp gives plain scalars the tag "?" and quoted ones "!". These reflect the source's
        // style, not an explicit tag, so they write nothing.
        if (tag.empty() || tag == "?" || tag == "!") return {};
        if (tag.starts_with(kCoreTagPrefix)) {
            // For example, tag:yaml.org,2002:int becomes "!!int ", and any other tag is written as
            // "!<tag> ".
            return fmt::format("!!{} ", tag.substr(kCoreTagPrefix.size()));
        }
        return fmt::format("!<{}> ", tag);
    }

    static bool is_flow(const YAML::Node& node) {
        // Empty collections count as flow because block style cannot write them, so they come out
        // as [] or {}.
        return node.Style() == YAML::EmitterStyle::Flow || node.size() == 0;
    }

    bool scalar(const YAML::Node& node, Context context) {
        const std::string& value = node.Scalar();
        if (value.find('\0') != std::string::npos) return stop(std::string(kNulReason));
        // A plain scalar keeps its form, so that the reader types it as before.
        bool plain = node.Tag() == "?" && writable_bare(value, context);
        return text(tag_prefix(node)) && text(plain ? value : json_quoted(value));
    }

    bool key_text(const YAML::Node& key) {
        if (key.IsNull()) return text("~");
        if (key.IsScalar()) return scalar(key, Context::kBlock);
        return flow(key, 0);
    }

    bool flow(const YAML::Node& node, int depth) {
        if (!deeper(depth)) return false;
        if (node.IsNull()) return text("~");
        if (node.IsScalar()) return scalar(node, Context::kFlow);
        if (!text(tag_prefix(node))) return false;
        bool map = node.IsMap();
        if (!text(map ? "{" : "[")) return false;
        bool first = true;
        for (const auto& item : node) {
            if (!first && !text(", ")) return false;
            first = false;
            if (map) {
                if (!flow(item.first, depth + 1) || !text(": ") || !flow(item.second, depth + 1))
                    return false;
            } else if (!flow(item, depth + 1)) {
                return false;
            }
        }
        return text(map ? "}" : "]");
    }

    // What follows "key:" or "-": the rest of the line, then any block lines
    // indented below `indent`.
    bool value_after_colon(const YAML::Node& value, std::size_t indent, int depth) {
        if (!deeper(depth)) return false;
        if (value.IsNull()) return text("\n");
        if (value.IsScalar() || is_flow(value)) {
            return text(" ") && (value.IsScalar() ? scalar(value, Context::kBlock)
                                                  : flow(value, depth + 1)) &&
                   text("\n");
        }
        std::string tag = tag_prefix(value);
        // The tag stays on the key's line without its trailing space, because the block entries
        // start on the next line, as in "key: !!set".
        if (!tag.empty() && !(text(" ") && text(tag.substr(0, tag.size() - 1)))) return false;
        if (!text("\n")) return false;
        // Entries nest two spaces under the key. The depth passes unchanged because block_items
        // adds one level per entry.
        return block_items(value, indent + 2, depth, false);
    }

    // A block collection's entries at `indent`; in a sequence, an untagged
    // block collection starts on the line of its "-" ("- key: value").
    bool block_items(const YAML::Node& node, std::size_t indent, int depth, bool on_open_line) {
        const std::string pad(indent, ' ');
        bool first = true;
        for (const auto& item : node) {
            // On an open line, the first entry follows "- " directly, giving "- a: 1", with later
            // keys aligned two columns further in.
            if (!(first && on_open_line) && !text(pad)) return false;
            first = false;
            if (node.IsMap()) {
                if (!key_text(item.first) || !text(":") ||
                    !value_after_colon(item.second, indent, depth + 1))
                    return false;
                continue;
            }
            if (!text("-")) return false;
            // A tagged collection is not written compact, since its tag has to end the "-" line.
            // It goes through value_after_colon instead.
            bool compact = (item.IsMap() || item.IsSequence()) && !is_flow(item) &&
                           tag_prefix(item).empty();
            if (compact) {
                // The compact form skips value_after_colon, so the depth check that call would
                // make is done here instead.
                if (!deeper(depth + 1) || !text(" ") ||
                    !block_items(item, indent + 2, depth + 1, true))
                    return false;
            } else if (!value_after_colon(item, indent, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    std::size_t& budget_;
    std::string out_;
    std::string failure_;
};

}  // namespace

std::expected<std::string, std::string> write_yaml_entry(const YAML::Node& key,
                                                         const YAML::Node& value,
                                                         std::size_t indent, std::size_t& budget) {
    Writer writer(budget);
    if (!writer.entry(key, value, indent)) return std::unexpected(writer.failure());
    return writer.take();
}

}  // namespace mivora::skill
