/*
 * Implements the util subcommands and the line counter they share: run_util_dependencies prints
 * one package name per requirement of a project file, and run_util_venv lists the skills found in
 * a virtual environment, adding each resource's kind and line count when detailed output is asked
 * for.
 */
#include "cli/util.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "core/deps/python_requirements.hpp"
#include "core/deps/venv.hpp"
#include "core/fs/native_file_system.hpp"

namespace mivora::cli {

std::size_t count_lines(std::string_view content) {
    const auto feeds = static_cast<std::size_t>(std::count(content.begin(), content.end(), '\n'));
    // Examples: "a\nb" gives 1 + 1 = 2, "a\n" gives 1, and "" gives 0.
    return feeds + (!content.empty() && content.back() != '\n' ? 1 : 0);
}

Status run_util_dependencies(const UtilDependenciesArgs& args) {
    fs::NativeFileSystem native;
    auto texts = deps::project_requirements(native, args.file, args.dev, args.extras);
    if (!texts) return std::unexpected(texts.error());
    std::string out;
    for (const std::string& text : *texts) {
        // Requirements whose name cannot be extracted are skipped without a message.
        if (auto name = deps::requirement_name(text)) out += *name + "\n";
    }
    // The whole text is built first and written in one call.
    return print_text(out);
}

Status run_util_venv(const UtilVenvArgs& args) {
    fs::NativeFileSystem native;
    auto skills = deps::discover_venv_skills(native, args.path, print_warning);
    if (!skills) return std::unexpected(skills.error());
    std::string out = fmt::format("Found {} skills:\n", skills->size());
    for (const skill::Skill& skill : *skills) {
        // Skills without a package reference show "unknown" in the brackets.
        out += fmt::format("{}[{}]:\n{}\n", skill.name,
                           skill::package_reference(skill).value_or("unknown"),
                           skill.description);
        if (!args.detailed) continue;
        out += "\tResources:\n";
        for (const skill::Resource& resource : skill.resources) {
            out += fmt::format("\t\t{} [{}]: {} lines.\n", fs::lossy_utf8(resource.relative_path),
                               resource.kind, count_lines(resource.raw));
        }
    }
    return print_text(out);
}

}  // namespace mivora::cli
