#include "cli/download.hpp"

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "core/dirs/destination.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/net/curl_transport.hpp"
#include "core/providers/credentials.hpp"
#include "core/providers/discovery.hpp"
#include "core/skill/install.hpp"
#include "core/util/environment.hpp"

namespace mivora::cli {
namespace {

net::ClientSettings network_settings(const DownloadArgs& args, const CommandContext& context) {
    net::ClientSettings settings;
    settings.credentials = context.config.repositories.providers;
    settings.environment = context.environment;
    if (args.token) providers::set_explicit_token(settings, *args.token);
    return settings;
}

// The skills a plain run installs: every discovered skill, or with
// --skill-name and several skills the one of that name.
Result<std::vector<const skill::Skill*>> skills_to_install(
    const std::vector<skill::Skill>& skills, const std::optional<std::string>& skill_name,
    bool all) {
    if (skills.size() >= 2 && !all && !skill_name) {
        return fail("multiple skills found; use --skill-name <name> or --all");
    }
    if (skills.size() >= 2 && skill_name) {
        auto selected = select_by_name(skills, *skill_name);
        if (!selected) return std::unexpected(selected.error());
        return std::vector<const skill::Skill*>{*selected};
    }
    std::vector<const skill::Skill*> chosen;
    for (const auto& skill : skills) chosen.push_back(&skill);
    return chosen;
}

// Installs in discovery order and reports each skill as soon as it is in
// place, so that a later failure still leaves the earlier ones on record.
Status install_plain(const std::vector<const skill::Skill*>& chosen, const DownloadArgs& args,
                     const std::string& destination) {
    // With one skill, --skill-name names the installed directory (a rename
    // for a single-skill repository).
    std::optional<std::string> destination_name;
    if (chosen.size() == 1 && args.skill_name) destination_name = args.skill_name;

    fs::NativeFileSystem fs;
    for (const skill::Skill* skill : chosen) {
        Warnings warnings;
        auto installed = skill::install_to(*skill, destination, destination_name, args.overwrite,
                                           fs, warnings);
        for (const std::string& warning : warnings) print_warning(warning);
        if (!installed) return std::unexpected(installed.error());
        std::size_t count = skill->resources.size() + 1;
        std::string path = installed->path.value_or(destination);
        auto printed =
            chosen.size() == 1
                ? print_line(fmt::format("Downloaded {} files to {}", count, path))
                : print_line(fmt::format("Downloaded {} with {} files to {}",
                                         skill::directory_name(*installed), count, path));
        if (!printed) return printed;
    }
    return {};
}

}  // namespace

Result<const skill::Skill*> select_by_name(const std::vector<skill::Skill>& skills,
                                           std::string_view name) {
    for (const auto& skill : skills) {
        if (skill.name == name) return &skill;
    }
    std::string names;
    for (const auto& skill : skills) {
        if (!names.empty()) names += ", ";
        names += skill.name;
    }
    return fail(fmt::format("downloadable skill not found: {}. available: {}", name, names));
}

Status run_download(const DownloadArgs& args, const CommandContext& context) {
    const auto settings = network_settings(args, context);
    auto transport = net::make_native_transport(settings);
    if (!transport) return std::unexpected(transport.error());
    auto skills = providers::discover_repository_skills(args.repository_url, args.provider,
                                                        settings, **transport);
    if (!skills) return std::unexpected(skills.error());

    auto destination = dirs::resolve_destination(args.destination, context.environment);
    if (!destination) return std::unexpected(destination.error());

    if (args.all && args.skill_name && skills->size() != 1) {
        return fail("use either --skill-name or --all when downloading multiple skills");
    }

    // The selection screens take the interactive case (is_interactive) here
    // once they exist; until then a terminal gets the plain installation.
    auto chosen = skills_to_install(*skills, args.skill_name, args.all);
    if (!chosen) return std::unexpected(chosen.error());
    return install_plain(*chosen, args, *destination);
}

}  // namespace mivora::cli
