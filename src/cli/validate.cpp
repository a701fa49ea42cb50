/*
 * Implements the validate command. Walk searches each root depth-first in name order for skill
 * directories and stops at each one that holds a SKILL.md; check_skill then loads and validates
 * every found directory with the install code, turning errors into findings with a line number
 * where one can be located. run_validate prints each skill's findings as path:line messages, or as
 * one JSON record per skill, adds a count in text mode and returns the exit status. One Walk
 * serves all roots, so its directory counter and limit cover the whole run.
 */
#include "cli/validate.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/file_system.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/frontmatter.hpp"
#include "core/skill/install.hpp"
#include "core/skill/resources.hpp"
#include "core/skill/skill.hpp"
#include "core/skill/validation.hpp"

namespace mivora::cli {
namespace {

// Returned when a given path is not a directory.
constexpr int kUsageStatus = 2;
// A tree deeper than this, or with more directories, is not a skill collection.
constexpr std::size_t kMaxWalkDepth = 32;
// Counted over every root together, since run_validate uses a single Walk.
constexpr std::size_t kMaxWalkDirectories = 1'000'000;
// The UTF-8 byte-order mark, which check_skill reports as a cause of load failures.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// line is one-based and left empty when no place in the file is known.
struct Finding {
    std::optional<std::size_t> line;
    std::string message;
};

// name stays empty when the skill could not be loaded at all.
struct SkillReport {
    std::string document;  // the SKILL.md path as shown
    std::optional<std::string> name;
    std::vector<Finding> problems;
    std::vector<Finding> warnings;
};

bool skipped_directory(std::string_view name) {
    return name.starts_with('.') || name == "node_modules";
}

// The skill's SKILL.md in directory, when there is one.
Result<std::optional<std::string>> skill_document(fs::FileSystem& fs,
                                                  const std::vector<fs::DirectoryEntry>& entries,
                                                  const std::string& directory) {
    for (const fs::DirectoryEntry& entry : entries) {
        // Entries already known to be directories are skipped; any other SKILL.md candidate counts
        // only when fs.is_dir also reports it as not a directory.
        if (!skill::is_skill_markdown(entry.name) || entry.is_real_directory) continue;
        std::string path = fs::join_path(directory, entry.name);
        auto is_dir = fs.is_dir(path);
        // An error from is_dir aborts the whole walk.
        if (!is_dir) return std::unexpected(is_dir.error());
        if (!*is_dir) return path;
    }
    return std::nullopt;
}

struct Walk {
    fs::FileSystem& fs;
    std::vector<std::string> skills;  // skill directories, in walk order
    std::size_t directories = 0;

    // Collects the skill directories at or below directory: a directory with
    // a SKILL.md is a skill and is not searched further; hidden directories,
    // node_modules and links are never entered.
    Status collect(const std::string& directory, std::size_t depth) {
        // The counter goes up before the listing, so the limit is enforced even on directories
        // that turn out to be skills.
        if (++directories > kMaxWalkDirectories) {
            return fail(fmt::format("more than {} directories to search", kMaxWalkDirectories));
        }
        auto entries = fs.list_entries(directory);
        if (!entries) return std::unexpected(entries.error());
        auto document = skill_document(fs, *entries, directory);
        if (!document) return std::unexpected(document.error());
        // A skill directory is recorded and its subdirectories are not searched.
        if (*document) {
            skills.push_back(directory);
            return {};
        }
        // At the depth limit a directory is still tested for SKILL.md but not descended into;
        // roots are depth 0.
        if (depth >= kMaxWalkDepth) return {};
        // Sorting by name makes the walk order, and so the output order, independent of how the
        // file system lists entries.
        std::sort(entries->begin(), entries->end(),
                  [](const auto& a, const auto& b) { return a.name < b.name; });
        for (const fs::DirectoryEntry& entry : *entries) {
            if (!entry.is_real_directory || skipped_directory(entry.name)) continue;
            // The first error anywhere below ends the walk.
            if (auto walked = collect(fs::join_path(directory, entry.name), depth + 1); !walked)
                return walked;
        }
        return {};
    }
};

// The line of the top-level key in SKILL.md, when it is written on a line of its own.
std::optional<std::size_t> key_line(std::string_view text, std::string_view key) {
    auto lines = skill::split_lines(text);
    // Starts at index 1 to skip the opening "---" and stops at the closing one, so only
    // frontmatter keys match.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // The key must start the line and be followed directly by ':', so "names:" or an indented
        // "name:" does not match; "name:" on the second line gives 2.
        if (line.starts_with(key) && line.substr(key.size()).starts_with(':')) return i + 1;
        if (line.starts_with("---")) break;
    }
    return std::nullopt;
}

// The key a validation message is about, when it names one.
std::string_view key_of(std::string_view message) {
    // Messages without one of these prefixes get no line number.
    if (message.starts_with("invalid skill name")) return "name";
    if (message.starts_with("skill description")) return "description";
    if (message.starts_with("skill compatibility")) return "compatibility";
    return {};
}

std::string last_component(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

SkillReport check_skill(fs::FileSystem& fs, const std::string& directory) {
    SkillReport report;
    report.document = fs::join_path(directory, "SKILL.md");
    auto bytes = fs.read_bytes(report.document, fs::kDefaultReadLimit);
    // An unreadable file leaves the text empty, so no line is found and the byte-order mark test
    // fails; the load below reports the error itself.
    std::string text = bytes ? *bytes : std::string();

    auto loaded = skill::load_skill_directory(fs, directory);
    if (!loaded) {
        // error_line takes the line number, if any, from the loader's message.
        Finding problem{skill::error_line(loaded.error().message()), loaded.error().message()};
        if (text.starts_with(kByteOrderMark)) {
            // The mark sits on the first line, whatever line the loader named.
            problem.line = 1;
            problem.message += " (a byte-order mark precedes the first \"---\"; save the file "
                               "without it)";
        }
        report.problems.push_back(std::move(problem));
        return report;
    }
    report.name = loaded->name;
    // Validation yields one error, so at most one problem comes from this step.
    if (auto valid = skill::validate_for_install(*loaded); !valid) {
        std::string message = valid.error().message();
        std::string_view key = key_of(message);
        // Adds the actual byte count to messages about descriptions over the limit.
        if (key == "description" && loaded->description.size() > skill::kMaxDescriptionBytes) {
            message += fmt::format(" (it has {} bytes)", loaded->description.size());
        }
        report.problems.push_back(
            {key.empty() ? std::nullopt : key_line(text, key), std::move(message)});
    }
    // Other tools insist that a skill's name is its directory's.
    std::string directory_name = last_component(directory);
    // "." and ".." are not compared, since a root given that way carries no real name.
    if (loaded->name != directory_name && directory_name != "." && directory_name != "..") {
        report.warnings.push_back(
            {key_line(text, "name"),
             fmt::format("name {} differs from its directory {}",
                         skill::quoted_for_message(loaded->name),
                         skill::quoted_for_message(directory_name))});
    }
    return report;
}

std::string finding_line(const std::string& document, const Finding& finding, bool warning) {
    std::string where = finding.line ? fmt::format("{}:{}", document, *finding.line) : document;
    // Gives "path:line: message" or "path: message", with "warning: " before warnings.
    return fmt::format("{}: {}{}", where, warning ? "warning: " : "", finding.message);
}

nlohmann::json findings_json(const std::vector<Finding>& findings) {
    nlohmann::json list = nlohmann::json::array();
    for (const Finding& finding : findings) {
        // A missing line becomes JSON null.
        list.push_back({{"line", finding.line ? nlohmann::json(*finding.line) : nlohmann::json()},
                        {"message", finding.message}});
    }
    return list;
}

}  // namespace

Result<int> run_validate(const ValidateArgs& args, const CommandContext& context) {
    fs::NativeFileSystem fs;
    Walk walk{fs, {}, 0};
    std::vector<std::string> roots = args.paths;
    // With no paths the current directory is searched.
    if (roots.empty()) roots.push_back(".");
    for (const std::string& root : roots) {
        auto is_dir = fs.is_dir(root);
        // A root that fails is_dir or is not a directory ends the run with status 2 before any
        // skill is checked, even if earlier roots were walked.
        if (!is_dir || !*is_dir) {
            context.console.warn(fmt::format("not a directory: {}", root));
            return kUsageStatus;
        }
        if (auto walked = walk.collect(root, 0); !walked) return std::unexpected(walked.error());
    }

    std::size_t valid = 0;
    for (const std::string& directory : walk.skills) {
        SkillReport report = check_skill(fs, directory);
        // Under --strict a warning makes the skill invalid, just as a problem does.
        bool ok = report.problems.empty() && (!args.strict || report.warnings.empty());
        if (ok) ++valid;
        if (args.json) {
            nlohmann::json record = {
                {"path", report.document},
                {"name", report.name ? nlohmann::json(*report.name) : nlohmann::json()},
                {"valid", ok},
                {"problems", findings_json(report.problems)},
                {"warnings", findings_json(report.warnings)}};
            // Compact output, one record per line; the replace handler keeps bytes that are not
            // valid UTF-8 from making dump throw.
            auto printed = context.console.print_line(
                record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            if (!printed) return std::unexpected(printed.error());
            continue;
        }
        for (const Finding& problem : report.problems) {
            auto printed = context.console.print_line(finding_line(report.document, problem, false));
            if (!printed) return std::unexpected(printed.error());
        }
        for (const Finding& warning : report.warnings) {
            // Under --strict warnings count as problems and are printed without the "warning: "
            // prefix.
            auto printed = context.console.print_line(
                finding_line(report.document, warning, !args.strict));
            if (!printed) return std::unexpected(printed.error());
        }
    }
    if (!args.json) {
        auto printed = context.console.print_line(
            fmt::format("{} of {} skills valid", valid, walk.skills.size()));
        if (!printed) return std::unexpected(printed.error());
    }
    // When no skills are found the count is "0 of 0" and the status is 0.
    return valid == walk.skills.size() ? 0 : 1;
}

}  // namespace mivora::cli
