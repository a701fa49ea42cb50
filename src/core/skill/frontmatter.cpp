#include "core/skill/frontmatter.hpp"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <exception>
#include <expected>
#include <utility>

#include "core/skill/plain_frontmatter.hpp"
#include "core/skill/rendering.hpp"
#include "core/skill/yaml_depth.hpp"
#include "core/skill/yaml_writer.hpp"
#include "core/util/utf8.hpp"

namespace mivora::skill {

namespace {

constexpr std::string_view kDelimiter = "---";
constexpr std::string_view kLineMarker = " at line ";

// Kept entries may not grow much past the text they come from; aliases
// written out as copies could otherwise multiply it.
constexpr std::size_t kKeptGrowth = 4;
constexpr std::size_t kKeptAllowance = 4096;

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from,
                       std::size_t to) {
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

bool is_delimiter(std::string_view line) { return utf8::trim(line) == kDelimiter; }

// One YAML document, or the reason it cannot be read.
std::expected<YAML::Node, std::string> read_yaml(std::string_view text, std::size_t first_line) {
    if (estimate_yaml_depth(text) > kMaxFrontmatterDepth)
        return std::unexpected(
            fmt::format("nesting deeper than {} levels is not supported", kMaxFrontmatterDepth));
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        if (documents.empty()) return std::unexpected(std::string("EOF while parsing a value"));
        if (documents.size() > 1)
            return std::unexpected(std::string(
                "deserializing from YAML containing more than one document is not supported"));
        return documents.front();
    } catch (const YAML::Exception& error) {
        if (error.mark.is_null()) return std::unexpected(error.msg);
        return std::unexpected(fmt::format("{}{}{} column {}", error.msg, kLineMarker,
                                           first_line + error.mark.line, error.mark.column + 1));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

// Strings lose their trailing newlines; booleans read as "true"/"false"; numbers
// keep the digits the reader gives back; null and collections have no text.
std::optional<std::string> scalar_text(const YAML::Node& node) {
    if (!node.IsScalar()) return std::nullopt;
    const std::string& tag = node.Tag();
    std::string text = node.Scalar();
    bool plain_or_bool = tag == "?" || tag == "tag:yaml.org,2002:bool";
    if (plain_or_bool && is_boolean_word(text)) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool is_collection(const YAML::Node& node) { return node.IsMap() || node.IsSequence(); }

// The entries of a mapping in the order written, a later duplicate key
// taking the place of the earlier one.
std::vector<std::pair<YAML::Node, YAML::Node>> distinct_entries(const YAML::Node& mapping) {
    std::vector<std::pair<YAML::Node, YAML::Node>> items;
    std::map<std::string, std::size_t, std::less<>> position;
    for (const auto& entry : mapping) {
        auto key = scalar_text(entry.first);
        if (key) {
            auto [found, added] = position.try_emplace(*key, items.size());
            if (!added) {
                items[found->second].second = entry.second;
                continue;
            }
        }
        items.emplace_back(entry.first, entry.second);
    }
    return items;
}

Result<Frontmatter> to_frontmatter(const YAML::Node& document, std::size_t budget) {
    Frontmatter frontmatter;
    if (document.IsNull()) return frontmatter;
    if (!document.IsMap()) return fail("frontmatter must be a mapping");
    bool holds_nul = false;
    auto keep = [&budget, &holds_nul](std::vector<KeptEntry>& kept,
                                      std::optional<std::string> key,
                                      const std::pair<YAML::Node, YAML::Node>& entry,
                                      std::size_t indent) {
        auto yaml = write_yaml_entry(entry.first, entry.second, indent, budget);
        if (yaml) {
            kept.push_back(KeptEntry{key.value_or(""), std::move(*yaml), {}});
            return;
        }
        if (yaml.error() == kNulReason) holds_nul = true;
        kept.push_back(KeptEntry{key.value_or(""), {}, std::move(yaml.error())});
    };
    for (const auto& entry : distinct_entries(document)) {
        auto key = scalar_text(entry.first);
        if (!key || !is_record_key(*key) ||
            (*key != "name" && *key != "description" && *key != "metadata" &&
             is_collection(entry.second))) {
            keep(frontmatter.kept, key, entry, 0);
            if (!key) continue;
        }
        frontmatter.entries.insert_or_assign(*key, scalar_text(entry.second));
        if (*key != "metadata" || !entry.second.IsMap()) continue;
        for (const auto& item : distinct_entries(entry.second)) {
            auto item_key = scalar_text(item.first);
            auto item_value = scalar_text(item.second);
            if (item_key && item_value) {
                frontmatter.metadata.insert_or_assign(std::move(*item_key), std::move(*item_value));
            } else {
                keep(frontmatter.kept_metadata, item_key, item, 2);
            }
        }
    }
    if (holds_nul) return fail(fmt::format("invalid YAML frontmatter: {}", kNulReason));
    return frontmatter;
}

// A value holding NUL (written as an escape) would be cut short by every
// consumer that treats text as C strings; it is refused rather than changed.
bool holds_nul(const Frontmatter& frontmatter) {
    auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    for (const auto& [key, value] : frontmatter.entries) {
        if (has_nul(key) || (value && has_nul(*value))) return true;
    }
    for (const auto& [key, value] : frontmatter.metadata) {
        if (has_nul(key) || has_nul(value)) return true;
    }
    for (const auto* kept : {&frontmatter.kept, &frontmatter.kept_metadata}) {
        for (const KeptEntry& entry : *kept) {
            if (has_nul(entry.key)) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::size_t line_end = end;
        if (line_end > start && text[line_end - 1] == '\r') --line_end;
        lines.push_back(text.substr(start, line_end - start));
        start = end + 1;
    }
    return lines;
}

bool is_boolean_word(std::string_view word) {
    return word == "true" || word == "True" || word == "TRUE" || word == "false" ||
           word == "False" || word == "FALSE";
}

bool is_null_word(std::string_view word) {
    return word == "~" || word == "null" || word == "Null" || word == "NULL";
}

Result<SplitDocument> split_frontmatter(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    if (lines.empty() || !is_delimiter(lines.front())) return fail("missing YAML frontmatter");
    auto closing = std::find_if(lines.begin() + 1, lines.end(), is_delimiter);
    if (closing == lines.end()) return fail("unterminated YAML frontmatter");
    std::size_t closing_index = static_cast<std::size_t>(closing - lines.begin());
    return SplitDocument{join_lines(lines, 1, closing_index),
                         join_lines(lines, closing_index + 1, lines.size()), 2};
}

std::string repair_frontmatter(std::string_view frontmatter) {
    std::string repaired;
    bool first = true;
    for (std::string_view line : split_lines(frontmatter)) {
        if (!first) repaired += '\n';
        first = false;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            repaired += line;
            continue;
        }
        std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        std::string_view value = utf8::trim_start(rest);
        std::size_t blanks = rest.size() - value.size();
        constexpr std::string_view kLeftAlone = "\"'>[{|";
        if (value.empty() || kLeftAlone.find(value.front()) != std::string_view::npos) {
            repaired += line;
            continue;
        }
        std::string quoted = quote_scalar(value);
        if (quoted == value) {
            repaired += line;
            continue;
        }
        repaired += key;
        repaired += ':';
        repaired.append(blanks, ' ');
        repaired += quoted;
    }
    // A frontmatter that ended in an empty line keeps it.
    if (!frontmatter.empty() && frontmatter.back() == '\n') repaired += '\n';
    return repaired;
}

bool is_record_key(std::string_view key) {
    return std::find(std::begin(kRecordKeys), std::end(kRecordKeys), key) != std::end(kRecordKeys);
}

Result<Frontmatter> parse_frontmatter(std::string_view frontmatter, std::size_t first_line) {
    if (auto plain = read_plain_frontmatter(frontmatter)) return std::move(*plain);
    return parse_frontmatter_with_yaml(frontmatter, first_line);
}

std::optional<std::size_t> error_line(std::string_view message) {
    std::size_t marker = message.rfind(kLineMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    std::size_t line = 0;
    bool digits = false;
    for (char c : message.substr(marker + kLineMarker.size())) {
        if (c < '0' || c > '9') break;
        line = line * 10 + static_cast<std::size_t>(c - '0');
        digits = true;
        if (line > 100'000'000) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    return line;
}

Result<Frontmatter> parse_frontmatter_with_yaml(std::string_view frontmatter,
                                                std::size_t first_line) {
    // The reader turns a NUL byte into another character, so the text would
    // not come back as written.
    if (frontmatter.find('\0') != std::string_view::npos)
        return fail(fmt::format("invalid YAML frontmatter: {}", kNulReason));
    auto document = read_yaml(frontmatter, first_line);
    if (!document) {
        std::string repaired = repair_frontmatter(frontmatter);
        std::expected<YAML::Node, std::string> second;
        if (repaired != frontmatter && (second = read_yaml(repaired, first_line))) {
            document = std::move(second);
        } else {
            return fail(fmt::format("invalid YAML frontmatter: {}", document.error()));
        }
    }
    Result<Frontmatter> read;
    try {
        read = to_frontmatter(*document, frontmatter.size() * kKeptGrowth + kKeptAllowance);
    } catch (const std::exception& error) {
        return fail(fmt::format("invalid YAML frontmatter: {}", error.what()));
    }
    if (read && holds_nul(*read)) {
        return fail(fmt::format("invalid YAML frontmatter: {}", kNulReason));
    }
    return read;
}

Result<std::string> required_text(const Frontmatter& frontmatter, std::string_view key) {
    auto text = optional_text(frontmatter, key);
    if (!text) return fail(fmt::format("{} must be a string", key));
    return *text;
}

std::optional<std::string> optional_text(const Frontmatter& frontmatter, std::string_view key) {
    auto entry = frontmatter.entries.find(key);
    if (entry == frontmatter.entries.end()) return std::nullopt;
    return entry->second;
}

}  // namespace mivora::skill
