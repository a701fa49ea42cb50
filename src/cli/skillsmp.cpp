#include "cli/skillsmp.hpp"

#include <fmt/format.h>

#include "cli/driver.hpp"
#include "cli/tui/search_screen.hpp"
#include "cli/tui/selection_screen.hpp"
#include "core/marketplace/client.hpp"
#include "core/util/utf8.hpp"

namespace mivora::cli {
namespace {

constexpr std::string_view kBaseUrlVariable = "MIVORA_SKILLSMP_API_BASE_URL";

// The command passes no key and no base URL of its own: the key comes from
// SKILLSMP_API_KEY, and the base from MIVORA_SKILLSMP_API_BASE_URL (set, valid
// UTF-8 and not empty), which points it at a mirror or a test server.
net::ClientSettings network_settings(const Environment& environment) {
    net::ClientSettings settings;
    settings.environment = environment;
    auto base = settings.environment.get(kBaseUrlVariable);
    if (base && !base->empty() && utf8::is_valid(*base)) settings.skillsmp_base_url = *base;
    return settings;
}

// Marketplace text is shown as one line that cannot drive the terminal:
// control characters become U+FFFD.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                  static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            out += "\xEF\xBF\xBD";
            if (c1) ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::string plain_search_listing(const std::vector<marketplace::SkillsMpSkill>& skills,
                                 std::string_view query) {
    if (skills.empty()) return fmt::format("No SkillsMP skills found for {}\n", query);
    std::string out;
    for (const auto& skill : skills) {
        out += fmt::format("{} [{}] ({})\n", printable(skill.name), printable(skill.author),
                           printable(skill.id));
    }
    return out;
}

Status run_skillsmp_search(const SkillsMpSearchArgs& args, const CommandContext& context) {
    const auto settings = network_settings(context.environment);
    auto response = marketplace::search({.q = args.query}, settings);
    if (!response) return std::unexpected(response.error());
    const auto& results = response->data.skills;
    const Console& console = context.console;
    if (!results.empty() && console.interactive()) {
        auto choices = tui::screen_directories(args.destination, context);
        if (!choices) return std::unexpected(choices.error());
        if (choices->empty()) return console.print_line(tui::kNoDirectories);
        return tui::run_full_screen(console, [&](tui::ScreenSession& session) {
            return tui::run_search_screen(session, results, *choices, args.query, settings,
                                          args.overwrite);
        });
    }
    return print_text(plain_search_listing(response->data.skills, args.query));
}

}  // namespace mivora::cli
