/*
 * Builds the list of directories an interactive screen offers. An explicit directory or an agent
 * flag gives a single choice at once. Otherwise the configured global directories, made absolute,
 * and the local ones, kept as written, are labelled, and the one matching the default text moves
 * to the front.
 */
#include "core/dirs/choices.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dirs/default_directory.hpp"
#include "core/dirs/label.hpp"
#include "core/dirs/path_text.hpp"
#include "core/dirs/tilde.hpp"

namespace mivora::dirs {
namespace {

std::string default_text(std::string_view configured_default, const Environment& environment) {
    // An override that is not valid UTF-8 is passed over, falling back to the configured default
    // and then to kDefaultDirectory.
    if (auto value = default_directory_override(environment); value && is_valid_utf8(*value)) {
        return *value;
    }
    if (!configured_default.empty()) return std::string(configured_default);
    return std::string(kDefaultDirectory);
}

}  // namespace

Result<std::vector<DirectoryChoice>> directory_choices(
    const DestinationArgs& args, std::string_view configured_default,
    std::span<const std::string> global_directories,
    std::span<const std::string> local_directories, const Environment& environment) {
    if (args.directory) {
        auto path = absolute_directory(*args.directory, environment);
        if (!path) return std::unexpected(path.error());
        return std::vector<DirectoryChoice>{{"custom", std::move(*path), Colour::white}};
    }

    auto flagged = flagged_agent(args);
    if (!flagged) return std::unexpected(flagged.error());
    // Flag conflicts were already reported above, so at most one agent and one scope remain here.
    if (*flagged) {
        const auto [agent, scope] = **flagged;
        auto directory = agent_directory(agent, scope, environment);
        if (!directory) return std::unexpected(directory.error());
        auto path = absolute_directory(*directory, environment);
        if (!path) return std::unexpected(path.error());
        return std::vector<DirectoryChoice>{
            {fmt::format("{} {}", agent_name(agent), scope_name(scope)), std::move(*path),
             agent_colour(agent)}};
    }

    std::vector<DirectoryChoice> choices;
    // texts[i] is the configured text of choices[i], so the default is compared with what was
    // written, such as "~/x", and not with the absolute path made from it.
    std::vector<std::string_view> texts;  // as configured, for matching the default
    for (const std::string& text : global_directories) {
        auto path = absolute_directory(text, environment);
        if (!path) return std::unexpected(path.error());
        DirectoryLabel label = directory_label(text, Scope::global);
        choices.push_back({std::move(label.label), std::move(*path), label.colour});
        texts.push_back(text);
    }
    for (const std::string& text : local_directories) {
        DirectoryLabel label = directory_label(text, Scope::local);
        choices.push_back({std::move(label.label), text, label.colour});
        texts.push_back(text);
    }

    const std::string preferred = default_text(configured_default, environment);
    const auto match = std::find(texts.begin(), texts.end(), preferred);
    if (match != texts.end()) {
        const auto index = match - texts.begin();
        // rotate moves only the matched entry to the front and keeps the others in order: texts
        // [A, B, C] with C preferred give index 2 and then [C, A, B]. When texts repeat, std::find
        // takes the first.
        std::rotate(choices.begin(), choices.begin() + index, choices.begin() + index + 1);
    }
    return choices;
}

}  // namespace mivora::dirs
