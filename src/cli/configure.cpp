/*
 * Runs `mivora configure`: it resets the file, applies command-line edits to the directory lists
 * and provider credentials, or shows or opens the configuration. Resets and edits go through
 * update_config, so they apply to the file as read under the lock and are saved only when every
 * edit succeeds. Printing always uses render_masked, so tokens never reach the console. Without
 * edits, --show or a non-interactive console prints the configuration loaded at start; otherwise
 * the interactive screen runs. The credential helpers compare against normalised URLs, so added
 * and removed entries are matched the same way.
 */
#include "cli/configure.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "cli/tui/configure_screen.hpp"
#include "core/providers/provider_url.hpp"

namespace mivora::cli {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

// A string of only whitespace gives an empty view. "  a/b \n" gives "a/b".
std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes entries whose trimmed text equals the trimmed value.
bool remove_directory(std::vector<std::string>& list, std::string_view value) {
    // Both sides are trimmed, so " x " removes a stored "x". Every matching entry goes, and false
    // means none matched.
    auto wanted = trimmed(value);
    auto removed = std::erase_if(list, [&](const std::string& entry) {
        return trimmed(entry) == wanted;
    });
    return removed > 0;
}

// Edits run in a fixed order: global adds, global removes, local adds, local removes, then
// providers. Adding and then removing the same path in one call leaves it removed. The first
// failure ends the edits, and update_config then saves nothing.
Status apply_edits(const ConfigureArgs& args, Config& config) {
    for (const auto& value : args.add_global) {
        auto path = trimmed(value);
        if (path.empty()) return fail("global directory path must not be empty");
        // A path already present is not added twice. The new path is compared with the stored
        // entries as they are, without trimming them.
        if (!contains(config.global.directories, path)) {
            config.global.directories.emplace_back(path);
        }
    }
    for (const auto& value : args.remove_global) {
        if (!remove_directory(config.global.directories, value)) {
            return fail(fmt::format("global directory not found: {}", value));
        }
    }
    for (const auto& value : args.add_local) {
        auto path = trimmed(value);
        if (path.empty()) return fail("local directory path must not be empty");
        // Local directories are resolved from the working directory, so absolute and home-based
        // paths are rejected.
        if (path.starts_with('/') || path.starts_with('~')) {
            return fail(fmt::format(
                "local directory must be a relative path (no leading / or ~): {}", path));
        }
        if (!contains(config.local.directories, path)) config.local.directories.emplace_back(path);
    }
    for (const auto& value : args.remove_local) {
        if (!remove_directory(config.local.directories, value)) {
            return fail(fmt::format("local directory not found: {}", value));
        }
    }
    // Adding a credential needs both a URL and a token. Removing one, below, needs only the URL.
    if (args.add_provider) {
        if (!args.provider_url) return fail("--add-provider requires --provider-url");
        if (!args.provider_token) return fail("--add-provider requires --provider-token");
        auto credential = make_credential(*args.add_provider, *args.provider_url,
                                          *args.provider_token);
        if (!credential) return std::unexpected(credential.error());
        put_credential(config, std::move(*credential));
    }
    if (args.remove_provider) {
        if (!args.provider_url) return fail("--remove-provider requires --provider-url");
        if (auto ok = remove_credential(config, *args.remove_provider, *args.provider_url); !ok) {
            return ok;
        }
    }
    return {};
}

Status print_masked(const Config& config, const Console& console) {
    auto text = render_masked(config);
    if (!text) return std::unexpected(text.error());
    return console.print(*text);
}

}  // namespace

Result<ProviderCredential> make_credential(RepositoryProvider provider, std::string_view url,
                                           std::string_view token) {
    // A URL that fails normalisation fails with normalise_provider_url's own error. The token
    // check comes after it.
    auto normalised = providers::normalise_provider_url(url);
    if (!normalised) return std::unexpected(normalised.error());
    // A token of only whitespace is rejected, but a token that is not blank is stored untrimmed.
    if (trimmed(token).empty()) return fail("repository token must not be empty");
    return ProviderCredential{provider, std::move(*normalised), std::string(token)};
}

void put_credential(Config& config, ProviderCredential credential) {
    auto& list = config.repositories.providers;
    // URLs are compared exactly, so the caller must pass a credential whose URL is already
    // normalised, as make_credential gives. A replaced entry moves to the end, where it wins over
    // earlier ones.
    std::erase_if(list, [&](const ProviderCredential& entry) {
        return entry.provider == credential.provider && entry.url == credential.url;
    });
    list.push_back(std::move(credential));
}

Status remove_credential(Config& config, RepositoryProvider provider, std::string_view url) {
    // The URL is normalised the same way as in make_credential, so a URL typed differently from
    // the stored one can still match it.
    auto normalised = providers::normalise_provider_url(url);
    if (!normalised) return std::unexpected(normalised.error());
    auto matches = [&](const ProviderCredential& entry) {
        return entry.provider == provider && entry.url == *normalised;
    };
    auto removed = std::erase_if(config.repositories.providers, matches);
    if (removed == 0) {
        return fail(fmt::format("repository provider configuration not found: {} {}",
                                provider_name(provider), *normalised));
    }
    return {};
}

Status run_configure(const ConfigureArgs& args, const CommandContext& context) {
    const Config& config = context.config;
    const Console& console = context.console;
    // --reset takes priority over every other option and overwrites the stored file with the
    // defaults under the lock.
    if (args.reset) {
        auto reset = update_config(context.environment, [](Config& stored) {
            stored = Config{};
            return Status{};
        });
        if (!reset) return reset;
        return console.print_line("Configuration reset to defaults (saved to ~/.mivora.toml)");
    }
    bool edits = !args.add_global.empty() || !args.remove_global.empty() ||
                 !args.add_local.empty() || !args.remove_local.empty() || args.add_provider ||
                 args.remove_provider;
    if (edits) {
        // Both provider flags share --provider-url, so they cannot be combined.
        if (args.add_provider && args.remove_provider) {
            return fail("use either --add-provider or --remove-provider, not both");
        }
        // Edits apply to the file as it is under the lock, not to the copy
        // loaded at start, so that a concurrent writer's change is kept.
        Config edited;
        auto updated = update_config(context.environment, [&](Config& stored) {
            if (auto ok = apply_edits(args, stored); !ok) return ok;
            // The result is copied out of the callback so that --show prints the configuration
            // that was saved, not the one loaded at start.
            edited = stored;
            return Status{};
        });
        if (!updated) return updated;
        if (args.show) {
            if (auto ok = print_masked(edited, console); !ok) return ok;
        }
        return console.print_line("Configuration updated (saved to ~/.mivora.toml)");
    }
    // With no edits, the configuration loaded at start is printed, not a fresh read of the file.
    if (args.show || !console.interactive()) return print_masked(config, console);
    auto saved = tui::run_configure_screen(config, context.environment);
    if (!saved) return std::unexpected(saved.error());
    // An empty optional means the screen ended without saving, so nothing is printed.
    if (!*saved) return {};
    return console.print_line(fmt::format("Configuration saved to {}", **saved));
}

}  // namespace mivora::cli
