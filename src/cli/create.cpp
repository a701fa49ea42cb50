/*
 * Builds and writes a new skill for `mivora create`. run_create resolves the destination; off a
 * terminal it goes straight to create_skill, and on one it runs the create form first and feeds
 * the values the form returns into the same path. create_skill turns the values into a record
 * through create_record and parse_metadata, validates it, installs or replaces it, then adds any
 * requested resource directories and prints where the skill went.
 */
#include "cli/create.hpp"

#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "cli/tui/create_form.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/skill/document.hpp"
#include "core/skill/install.hpp"
#include "core/skill/skill.hpp"

namespace mivora::cli {
namespace {

// The conventional resource directories asked for, created empty so that the
// author sees where files go; existing ones are kept.
Status make_resource_directories(const CreateArgs& values, const std::string& skill_directory,
                                 fs::FileSystem& fs) {
    const std::pair<bool, std::string_view> wanted[] = {{values.with_scripts, "scripts"},
                                                        {values.with_references, "references"},
                                                        {values.with_assets, "assets"}};
    for (const auto& [requested, name] : wanted) {
        if (!requested) continue;
        // Stops at the first directory that cannot be made; directories made before it stay on
        // disk.
        if (auto made = fs.make_dir(fs::join_path(skill_directory, name), true, true); !made) {
            return made;
        }
    }
    return {};
}

}  // namespace

Result<std::map<std::string, std::string>> parse_metadata(const std::vector<std::string>& entries) {
    std::map<std::string, std::string> metadata;
    for (const std::string& entry : entries) {
        const auto equals = entry.find('=');
        // An entry without '=' or starting with it (no key) is rejected. A trailing '=' as in 'a='
        // gives an empty value, and 'a=b=c' gives key 'a' and value 'b=c'.
        if (equals == std::string::npos || equals == 0) {
            return fail(fmt::format("metadata must use KEY=VALUE: {}", entry));
        }
        metadata.insert_or_assign(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return metadata;
}

Result<skill::Skill> create_record(const CreateArgs& values) {
    auto metadata = parse_metadata(values.metadata);
    if (!metadata) return std::unexpected(metadata.error());
    skill::Skill record;
    record.name = values.name.value_or("");
    record.description = values.description.value_or("");
    record.body = values.instructions.value_or(std::string(kDefaultCreateBody));
    record.license = values.license;
    record.compatibility = values.compatibility;
    record.allowed_tools = values.allowed_tools;
    record.metadata = std::move(*metadata);
    return record;
}

Status create_skill(const CreateArgs& values, const std::string& skills_directory,
                    const Console& console) {
    // Checked before anything is built, because without the form the name and description have no
    // other source.
    if (!values.name) return fail("Skill name is required outside an interactive terminal");
    if (!values.description) {
        return fail("Skill description is required outside an interactive terminal");
    }
    auto made_record = create_record(values);
    if (!made_record) return std::unexpected(made_record.error());
    skill::Skill& record = *made_record;
    if (auto valid = skill::validate_skill(record); !valid) return valid;

    fs::NativeFileSystem native;
    Warnings warnings;
    // The overwrite flag chooses between replacing an existing skill and a plain install; warnings
    // are collected either way.
    auto installed =
        values.overwrite
            ? skill::replace_to(record, skills_directory, std::nullopt, native, warnings)
            : skill::install_to(record, skills_directory, std::nullopt, false, native, warnings);
    // Warnings are shown before the result is checked, so a failed install still reports them.
    for (const std::string& warning : warnings) console.warn(warning);
    if (!installed) return std::unexpected(installed.error());
    // The resource directories below are made inside this path, so a result without one cannot go
    // on.
    if (!installed->path) return fail("Created skill has no directory");

    if (auto made = make_resource_directories(values, *installed->path, native); !made) {
        return made;
    }
    return console.print_line(fmt::format("Created {} at {}", installed->name, *installed->path));
}

Status run_create(const CreateArgs& args, const CommandContext& context) {
    auto directory = dirs::resolve_destination(args.destination, context.environment);
    if (!directory) return std::unexpected(directory.error());
    const Console& console = context.console;
    if (!console.interactive()) return create_skill(args, *directory, console);
    auto collected = tui::run_create_form(*directory, args);
    if (!collected) return std::unexpected(collected.error());
    // An empty result with no error means the form was closed without creating anything; that is
    // reported and the run succeeds.
    if (!*collected) return console.print_line("Cancelled without creating skill");
    return create_skill(**collected, *directory, console);
}

}  // namespace mivora::cli
