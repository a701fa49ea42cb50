/*
 * Opens the terminal file viewer on a skill, titled with its name. Each resource becomes a viewed
 * file. SKILL.md shows the skill's raw text, or text rendered from the record when raw is empty.
 */
#include "cli/skill_viewer.hpp"

#include <vector>

#include "cli/tui/file_viewer.hpp"
#include "core/skill/document.hpp"

namespace mivora::cli {

Status view_skill_files(tui::TerminalScreen& screen, const skill::Skill& skill) {
    std::vector<tui::ViewedFile> files;
    files.reserve(skill.resources.size());
    for (const auto& resource : skill.resources)
        files.push_back({resource.relative_path, resource.raw});
    std::string document = skill.raw.empty() ? skill::render_skill_text(skill) : skill.raw;
    return tui::view_files(screen, skill.name,
                           tui::build_file_tree("SKILL.md", std::move(document), files));
}

}  // namespace mivora::cli
