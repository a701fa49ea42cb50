/*
 * Implements the `list` and `remove` commands. On a terminal, list opens the installed-skills
 * browser; otherwise print_installed resolves the directory, reads the installed listing and
 * prints one line per entry. remove resolves the same kind of destination, removes the named entry
 * and prints its directory name.
 */
#include "cli/list.hpp"

#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "cli/tui/browser.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/util/utf8.hpp"
#include "core/util/repository_provider.hpp"
#include "core/skill/installed.hpp"

namespace mivora::cli {
namespace {

// The name a listed skill is shown and ordered by: its entry name, with
// bytes that are not UTF-8 replaced as the invalid entries have them.
std::string entry_name(const skill::Skill& skill) {
    return utf8::lossy(skill::directory_name(skill));
}

std::string skill_line(const skill::Skill& skill) {
    // The entry name comes first, then the skill's own name (which may differ), then its kind
    // label; a package reference is appended in parentheses when there is one.
    std::string line = fmt::format("{}: {} [{}]", entry_name(skill), skill.name, kind_label(skill));
    if (auto reference = skill::package_reference(skill)) line += fmt::format(" ({})", *reference);
    return line;
}

// One line per entry; the listing keeps valid and invalid entries apart,
// each in entry-name order, so the two are merged back into one.
Status print_listing(const skill::InstalledListing& listing) {
    const auto& skills = listing.skills;
    const auto& invalid = listing.invalid;
    std::size_t s = 0, i = 0;
    while (s < skills.size() || i < invalid.size()) {
        // Two-way merge: a skill goes first when the invalid entries are used up or its name sorts
        // strictly lower, so on equal names the invalid entry prints first.
        const bool take_skill =
            i == invalid.size() || (s < skills.size() && entry_name(skills[s]) < invalid[i].name);
        const std::string line = take_skill
                                     ? skill_line(skills[s++])
                                     : fmt::format("{}: invalid [invalid]", invalid[i++].name);
        if (auto printed = print_line(line); !printed) return printed;
    }
    return {};
}

Status print_installed(const DestinationArgs& destination, const Environment& environment) {
    auto directory = dirs::resolve_destination(destination, environment);
    if (!directory) return std::unexpected(directory.error());
    fs::NativeFileSystem native;
    auto listing = skill::list_installed(native, *directory);
    if (!listing) return std::unexpected(listing.error());
    // An empty directory gets one message instead of no output.
    if (listing->skills.empty() && listing->invalid.empty()) {
        return print_line(fmt::format("No skills found in directory {}", *directory));
    }
    return print_listing(*listing);
}

}  // namespace

std::string kind_label(const skill::Skill& skill) {
    // A source other than repository is shown as its own text; repository skills show their
    // provider's name when one is recorded.
    if (skill.source != skill::kSourceRepository) return skill.source;
    if (!skill.repository_provider) return std::string(skill::kSourceRepository);
    return std::string(provider_name(*skill.repository_provider));
}

Status run_list(const ListArgs& args, const CommandContext& context) {
    if (context.console.interactive()) return tui::browse_installed_skills(args, context);
    return print_installed(args.destination, context.environment);
}

Status run_remove(const RemoveArgs& args, const CommandContext& context) {
    auto directory = dirs::resolve_destination(args.destination, context.environment);
    if (!directory) return std::unexpected(directory.error());
    fs::NativeFileSystem native;
    auto removed = skill::remove_installed(native, *directory, args.name);
    if (!removed) return std::unexpected(removed.error());
    // Reports the directory name of the skill that was actually removed.
    return print_line(fmt::format("Removed {}", skill::directory_name(*removed)));
}

}  // namespace mivora::cli
