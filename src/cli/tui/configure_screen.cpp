/*
 * Runs the full-screen editor for the configuration: the global and local skills directories, the
 * default directory and the repository provider credentials. ConfigureScreen holds an edited copy
 * of the loaded configuration, with each scope split into preset switches and custom paths. It
 * switches between a list, a path-input line and a provider form according to which optional state
 * is set. run_configure_screen repeatedly paints, reads a key and passes it to handle until the
 * outcome is no longer running. Credentials saved from the form are written at once through the
 * writer, while directory edits and the default are written only by save.
 */
#include "cli/tui/configure_screen.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "cli/configure.hpp"
#include "cli/tui/menu.hpp"
#include "cli/tui/text.hpp"
#include "core/dirs/tilde.hpp"
#include "core/providers/location.hpp"
#include "core/util/utf8.hpp"

namespace mivora::tui {
namespace {

using Agent = dirs::Agent;
using Scope = dirs::Scope;

constexpr std::string_view kTitle = "Configure — mivora";
constexpr std::string_view kPointer = "❯ ";
constexpr std::string_view kSeparator = "─────────";
constexpr std::string_view kAddCustom = "Add custom...";
constexpr std::string_view kAddProvider = "(Add provider)";
constexpr std::string_view kDot = "•";
// The width the form captions are padded to, so that the │ separators line up.
constexpr int kCaptionWidth = 10;

// paint passes tab_ as the index into these labels, and switch_tab cycles modulo kTabCount, so the
// label order follows the Tab values.
constexpr std::string_view kTabLabels[] = {"Global Directories", "Local Directories",
                                           "Provider Credentials"};
constexpr std::size_t kTabCount = 3;

// This order drives Left/Right stepping in the form and the provider row in the preview.
constexpr RepositoryProvider kProviders[] = {RepositoryProvider::GitHub,
                                             RepositoryProvider::BitbucketCloud,
                                             RepositoryProvider::BitbucketDataCenter};

constexpr std::string_view kDirectoryHelp =
    "↑↓ select | Tab switch tab | Space toggle/add | Enter set default | ^S save | Esc cancel";
constexpr std::string_view kProviderHelp =
    "↑↓ select | Tab switch tab | Space/Enter add | Ctrl+D remove | ^S save | Esc cancel";
constexpr std::string_view kFormHelp =
    "↑↓ field | ←→ provider | type URL/token | Enter save/cancel | ^S save configuration | "
    "Esc discard";
constexpr std::string_view kPathPrompt = "Enter path (Enter confirm, Esc cancel):";
constexpr std::string_view kNoDefaultWarning =
    " | ⚠ No default directory set — select one with Enter before saving";

constexpr std::string_view kCancelledForm = "Provider creation cancelled";

// The preset path of an agent as it is written in the configuration.
std::string preset_path(Agent agent, Scope scope) {
    // Global presets are written under ~/ and local ones stay relative, the same forms that
    // confirm_path demands of custom paths.
    const std::string_view relative = dirs::agent_relative_directory(agent, scope);
    return scope == Scope::global ? fmt::format("~/{}", relative) : std::string(relative);
}

std::string preset_label(Agent agent, Scope scope) {
    return fmt::format("{} ({})", dirs::agent_name(agent), preset_path(agent, scope));
}

// Compares the exact text of an entry with each agent's preset path, so any other spelling of the
// same directory counts as custom.
std::optional<std::size_t> preset_index(std::string_view text, Scope scope) {
    for (std::size_t i = 0; i < dirs::kAgents.size(); ++i) {
        if (preset_path(dirs::kAgents[i], scope) == text) return i;
    }
    return std::nullopt;
}

std::size_t character_count(std::string_view text) {
    // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx), so dots shows one dot
    // per typed character rather than one per byte.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string dots(std::string_view token) {
    std::string out;
    for (std::size_t i = character_count(token); i > 0; --i) out += kDot;
    return out;
}

// The end of text that fits in width cells, "…" in front when cut, so that
// what is being typed stays in view.
std::string fit_tail(std::string_view text, int width) {
    if (display_width(text) <= width) return std::string(text);
    // Width 1 leaves room only for the ellipsis, and zero or less leaves room for nothing.
    if (width <= 1) return width == 1 ? "…" : "";
    const auto parts = glyphs(text);
    // used starts at 1 to count the leading ellipsis, and glyphs are taken from the end while they
    // fit; width 5 on "abcdefg" keeps "defg" after the "…".
    int used = 1;
    std::size_t first = parts.size();
    while (first > 0 && used + parts[first - 1].width <= width) {
        --first;
        used += parts[first].width;
    }
    std::string out = "…";
    for (std::size_t i = first; i < parts.size(); ++i) out += parts[i].text;
    return out;
}

std::string caption_row(std::string_view caption, std::string_view value) {
    // Left-aligns the caption in kCaptionWidth columns so that the values line up.
    return fmt::format("{:<{}} │ {}", caption, kCaptionWidth, value);
}

Style highlighted(Style style, bool on) {
    // Reverse and bold mark the selected row, and the base style's colour is kept.
    if (on) {
        style.reverse = true;
        style.bold = true;
    }
    return style;
}

}  // namespace

std::string_view provider_display_name(RepositoryProvider provider) {
    switch (provider) {
    case RepositoryProvider::GitHub: return "GitHub";
    case RepositoryProvider::BitbucketCloud: return "Bitbucket Cloud";
    case RepositoryProvider::BitbucketDataCenter: return "Bitbucket Data Center";
    }
    // Only a value outside the enum reaches this fallback.
    return "GitHub";
}

ConfigureScreen::ConfigureScreen(cli::Config loaded, Environment environment, Writer write)
    : loaded_(std::move(loaded)),
      environment_(std::move(environment)),
      write_(std::move(write)),
      default_directory_(loaded_.default_directory),
      credentials_(loaded_.repositories.providers) {
    // Each configured entry whose text equals a preset path turns that preset on, and any other
    // text becomes a custom entry, kept in file order.
    auto split = [](const std::vector<std::string>& configured, Scope scope, ScopeState& state) {
        for (const std::string& text : configured) {
            if (auto preset = preset_index(text, scope)) {
                state.enabled[*preset] = true;
            } else {
                state.custom.push_back(text);
            }
        }
    };
    split(loaded_.global.directories, Scope::global, global_);
    split(loaded_.local.directories, Scope::local, local_);
}

ConfigureScreen::Mode ConfigureScreen::mode() const {
    // The mode is decided by which optional state is set, and path input is checked before the
    // form.
    if (path_input_) return Mode::path_input;
    if (form_) return Mode::provider_form;
    return Mode::list;
}

// Builds the rows of a directory tab in the order selected_ indexes them: one per agent preset, a
// separator at index kAgents.size(), the custom paths, and the add entry last.
std::vector<ConfigureScreen::DirectoryItem> ConfigureScreen::directory_items() const {
    const ScopeState& state = current_scope();
    std::vector<DirectoryItem> items;
    for (std::size_t i = 0; i < dirs::kAgents.size(); ++i) {
        items.push_back(
            {ItemKind::preset, preset_path(dirs::kAgents[i], scope()), state.enabled[i]});
    }
    items.push_back({ItemKind::separator, {}, false});
    for (const std::string& text : state.custom) items.push_back({ItemKind::custom, text, true});
    items.push_back({ItemKind::add, {}, false});
    return items;
}

std::size_t ConfigureScreen::item_count() const {
    // Must agree with directory_items and rows: one row per credential plus the add row, or the
    // presets, separator, customs and add row.
    if (tab_ == Tab::providers) return credentials_.size() + 1;
    return dirs::kAgents.size() + 2 + current_scope().custom.size();
}

bool ConfigureScreen::selectable(std::size_t index) const {
    // Only the separator row is unselectable, and only on the directory tabs.
    return tab_ == Tab::providers || index != dirs::kAgents.size();
}

ConfigureScreen::Outcome ConfigureScreen::handle(const Key& key) {
    switch (mode()) {
    case Mode::path_input:
        // Ctrl+C is the way out of the whole screen wherever the user is.
        if (key.is_ctrl_c()) return Outcome::cancelled;
        handle_path_input(key);
        return Outcome::running;
    case Mode::provider_form: return handle_form(key);
    case Mode::list: return handle_list(key);
    }
    return Outcome::running;
}

ConfigureScreen::Outcome ConfigureScreen::handle_list(const Key& key) {
    // Ctrl+S is checked first so that it saves from any tab. Escape here leaves the whole screen,
    // whereas in path input and the form it only closes them.
    if (key.is_ctrl(U's')) return save();
    if (key.is_ctrl_c() || key.code == KeyCode::escape) return Outcome::cancelled;
    // Ctrl+D removes a credential only on the provider tab and is swallowed on the directory tabs.
    if (key.is_ctrl(U'd')) {
        if (tab_ == Tab::providers) remove_credential();
        return Outcome::running;
    }
    // Only an unmodified space counts as a toggle; Enter on a directory row sets the default
    // instead.
    const bool space = key.is_character(U' ') && key.plain();
    if (space || key.code == KeyCode::enter) {
        if (tab_ == Tab::providers) {
            activate_provider();
        } else {
            activate_directory(space);
        }
        return Outcome::running;
    }
    switch (key.code) {
    case KeyCode::up: move(-1); break;
    case KeyCode::down: move(1); break;
    case KeyCode::tab: switch_tab(1); break;
    case KeyCode::back_tab: switch_tab(-1); break;
    default: break;
    }
    return Outcome::running;
}

// Walks past unselectable rows, and if only unselectable rows lie ahead the selection stays where
// it was. Down from the last preset therefore jumps over the separator to the first custom or add
// row.
void ConfigureScreen::move(int step) {
    const std::size_t count = item_count();
    std::size_t index = selected_;
    while (true) {
        if (step < 0 && index == 0) return;
        if (step > 0 && index + 1 >= count) return;
        index = step < 0 ? index - 1 : index + 1;
        if (selectable(index)) break;
    }
    selected_ = index;
}

void ConfigureScreen::switch_tab(int step) {
    const auto current = static_cast<std::size_t>(tab_);
    // Adding kTabCount - 1 modulo kTabCount steps back one without going below zero. The selection
    // resets to 0 because row counts differ between tabs.
    tab_ = static_cast<Tab>((current + (step > 0 ? 1 : kTabCount - 1)) % kTabCount);
    selected_ = 0;
}

void ConfigureScreen::activate_directory(bool toggle) {
    // The item is looked up by selected_ in a freshly built list, so selected_ must stay within
    // item_count for the current tab.
    const auto items = directory_items();
    const DirectoryItem& item = items[selected_];
    ScopeState& state = current_scope();
    switch (item.kind) {
    case ItemKind::separator: return;
    case ItemKind::add: path_input_ = std::string(); return;
    // Enter sets the default only on an enabled preset, and Space toggles but refuses to disable
    // the current default. selected_ doubles as the agent index because presets come first.
    case ItemKind::preset:
        if (!toggle) {
            if (!item.enabled) {
                status_ = "Enable this directory first before setting it as default.";
                return;
            }
            default_directory_ = item.text;
            status_ = fmt::format("Default directory set to: {}", item.text);
        } else if (item.enabled && item.text == default_directory_) {
            status_ = "Cannot disable the default directory. Set a different default first.";
        } else {
            state.enabled[selected_] = !state.enabled[selected_];
        }
        return;
    // Space removes a custom path. Its position in state.custom is selected_ minus the presets and
    // the separator, so with 4 agents row 6 is custom entry 1.
    case ItemKind::custom:
        if (!toggle) {
            default_directory_ = item.text;
            status_ = fmt::format("Default directory set to: {}", item.text);
        } else if (item.text == default_directory_) {
            status_ = "Cannot remove the default directory. Set a different default first.";
        } else {
            state.custom.erase(state.custom.begin() +
                               static_cast<std::ptrdiff_t>(selected_ - dirs::kAgents.size() - 1));
            status_ = fmt::format("Directory removed: {}", item.text);
        }
        return;
    }
}

void ConfigureScreen::activate_provider() {
    // Enter or Space on a credential row only shows a hint. On the last row it opens a blank form
    // with the GitHub web URL already filled in.
    if (selected_ < credentials_.size()) {
        status_ = "Press Ctrl+D to remove the selected provider credential.";
        return;
    }
    form_ = ProviderForm{};
    form_->url = std::string(providers::kGitHubWebUrl);
    status_ = "Configure the provider, URL, and token; Enter or Ctrl+S saves.";
}

void ConfigureScreen::remove_credential() {
    if (selected_ >= credentials_.size()) return;
    // The credential is copied before the erase so the message can still name it. selected_ is not
    // moved, so removing the last credential leaves it on the add row.
    const cli::ProviderCredential removed = credentials_[selected_];
    credentials_.erase(credentials_.begin() + static_cast<std::ptrdiff_t>(selected_));
    status_ = fmt::format("Removed {} credential for {}", provider_display_name(removed.provider),
                          removed.url);
}

void ConfigureScreen::handle_path_input(const Key& key) {
    // Escape drops the typed text and returns to the list. Any other key edits the input only when
    // it is typed text.
    switch (key.code) {
    case KeyCode::escape: path_input_.reset(); return;
    case KeyCode::enter: confirm_path(); return;
    case KeyCode::backspace: remove_last_character(*path_input_); return;
    default:
        if (is_typed_text(key)) append_utf8(*path_input_, key.character);
        return;
    }
}

void ConfigureScreen::confirm_path() {
    // Trims the input, then requires global paths to start with / or ~ and local paths to start
    // with neither. On any rejection the input stays open and a message explains why.
    const std::string path(utf8::trim(*path_input_));
    const bool global = tab_ == Tab::global;
    const bool rooted = path.starts_with('/') || path.starts_with('~');
    if (path.empty()) {
        status_ = "path must not be empty";
        return;
    }
    if (global && !rooted) {
        status_ = "global directories must be absolute (start with / or ~)";
        return;
    }
    if (!global && rooted) {
        status_ = "local directories must be relative (no leading / or ~)";
        return;
    }
    ScopeState& state = current_scope();
    // A path already listed as custom, or equal to a preset path, is not added again. The input
    // still closes with the added message, and a matching preset is not switched on.
    const bool known = std::find(state.custom.begin(), state.custom.end(), path) !=
                           state.custom.end() ||
                       preset_index(path, scope());
    if (!known) state.custom.push_back(path);
    status_ = global ? "Global directory added" : "Local directory added";
    path_input_.reset();
}

ConfigureScreen::Outcome ConfigureScreen::handle_form(const Key& key) {
    // Unlike in the list, Escape here only discards the form, while Ctrl+C still leaves the whole
    // screen.
    if (key.is_ctrl(U's')) return save();
    if (key.is_ctrl_c()) return Outcome::cancelled;
    ProviderForm& form = *form_;
    // text points at the field being typed into and is null on the provider, save and cancel rows,
    // so typing and backspace do nothing there.
    std::string* text = form.field == kBaseUrl ? &form.url
                        : form.field == kToken ? &form.token
                                               : nullptr;
    // A step of size minus 1, taken modulo the size, moves back one, so Left on the first provider
    // wraps to the last.
    const auto step_provider = [&](std::size_t step) {
        const auto at = static_cast<std::size_t>(
            std::find(std::begin(kProviders), std::end(kProviders), form.provider) -
            std::begin(kProviders));
        form.provider = kProviders[(at + step) % std::size(kProviders)];
    };
    switch (key.code) {
    // Up and Down wrap around the kFormFields rows.
    case KeyCode::up: form.field = (form.field + kFormFields - 1) % kFormFields; break;
    case KeyCode::down: form.field = (form.field + 1) % kFormFields; break;
    case KeyCode::left:
        if (form.field == kProviderType) step_provider(std::size(kProviders) - 1);
        break;
    case KeyCode::right:
        if (form.field == kProviderType) step_provider(1);
        break;
    case KeyCode::backspace:
        if (text) remove_last_character(*text);
        break;
    case KeyCode::escape:
        form_.reset();
        status_ = kCancelledForm;
        break;
    // Enter on any row except Cancel tries to save, including on the provider row and the text
    // fields.
    case KeyCode::enter:
        if (form.field == kCancel) {
            form_.reset();
            status_ = kCancelledForm;
        } else {
            save_credential();
        }
        break;
    default:
        if (text && is_typed_text(key)) append_utf8(*text, key.character);
        break;
    }
    return Outcome::running;
}

bool ConfigureScreen::save_credential() {
    // make_credential checks the three fields. On failure its message is shown and the form stays
    // open for correction.
    auto credential = cli::make_credential(form_->provider, form_->url, form_->token);
    if (!credential) {
        status_ = credential.error().message();
        return false;
    }
    // Only the credentials are written here; the directory edits wait for Ctrl+S.
    cli::Config written = loaded_;
    // The written copy is the loaded configuration with only the credential list replaced, and
    // put_credential merges the new credential into it.
    written.repositories.providers = credentials_;
    cli::put_credential(written, std::move(*credential));
    if (auto ok = write_(written); !ok) {
        status_ = ok.error().message();
        return false;
    }
    // The list is taken back from what was written, so the screen shows the stored result, and the
    // selection moves to its last entry.
    credentials_ = std::move(written.repositories.providers);
    form_.reset();
    selected_ = credentials_.size() - 1;
    status_ = "Provider credential saved.";
    return true;
}

cli::Config ConfigureScreen::edited() const {
    // Directory lists are rebuilt as the enabled presets in agent order followed by the customs,
    // so a save can reorder entries compared with the file. Everything else comes from loaded_.
    cli::Config config = loaded_;
    config.default_directory = default_directory_;
    auto directories = [](const ScopeState& state, Scope scope) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < dirs::kAgents.size(); ++i) {
            if (state.enabled[i]) out.push_back(preset_path(dirs::kAgents[i], scope));
        }
        out.insert(out.end(), state.custom.begin(), state.custom.end());
        return out;
    };
    config.global.directories = directories(global_, Scope::global);
    config.local.directories = directories(local_, Scope::local);
    config.repositories.providers = credentials_;
    return config;
}

ConfigureScreen::Outcome ConfigureScreen::save() {
    // An open form is saved first, and if that fails the whole save stops. The default must also
    // appear in one of the rebuilt lists, which catches a default loaded from the file that is
    // configured in neither scope.
    if (form_ && !save_credential()) return Outcome::running;
    if (default_directory_.empty()) {
        status_ = "Set a default directory (Enter on an item) before saving.";
        return Outcome::running;
    }
    cli::Config config = edited();
    const auto listed = [&](const std::vector<std::string>& list) {
        return std::find(list.begin(), list.end(), default_directory_) != list.end();
    };
    if (!listed(config.global.directories) && !listed(config.local.directories)) {
        status_ = fmt::format(
            "Default directory '{}' is not enabled. Enable it or pick a different default.",
            default_directory_);
        return Outcome::running;
    }
    // A write failure ends the screen with failed and keeps the error for run_configure_screen to
    // return.
    if (auto ok = write_(config); !ok) {
        error_ = ok.error();
        return Outcome::failed;
    }
    return Outcome::saved;
}

std::string ConfigureScreen::list_title() const {
    if (tab_ == Tab::providers) return "Provider credentials";
    std::string shown = default_directory_;
    // A default equal to a preset path is shown with the agent's name. The local scope is checked
    // last, so it wins when both match.
    for (Scope scope : {Scope::global, Scope::local}) {
        if (auto preset = preset_index(default_directory_, scope)) {
            shown = preset_label(dirs::kAgents[*preset], scope);
        }
    }
    return fmt::format("Directories  (default: {})", shown);
}

// Builds the lines of the left pane, indexed the same way as selected_ or, in the form, the field.
std::vector<std::string> ConfigureScreen::rows() const {
    std::vector<std::string> out;
    if (form_) {
        out.push_back(caption_row("Provider", provider_display_name(form_->provider)));
        out.push_back(caption_row("Base URL", form_->url));
        const std::string token = form_->token.empty() ? "<required>" : dots(form_->token);
        out.push_back(caption_row("Token", token));
        out.emplace_back("Save provider");
        out.emplace_back("Cancel");
        return out;
    }
    if (tab_ == Tab::providers) {
        for (const auto& credential : credentials_) {
            out.push_back(fmt::format("{} — {}", provider_display_name(credential.provider),
                                      credential.url));
        }
        out.emplace_back(kAddProvider);
        return out;
    }
    const auto items = directory_items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const DirectoryItem& item = items[i];
        // The star marks the default in either scope.
        const std::string_view mark = item.text == default_directory_ ? "[★] " : "";
        switch (item.kind) {
        case ItemKind::preset:
            // i indexes kAgents here because the presets are the first items.
            out.push_back(fmt::format("{} {}{}", item.enabled ? "[✓]" : "[ ]", mark,
                                      preset_label(dirs::kAgents[i], scope())));
            break;
        case ItemKind::separator: out.emplace_back(kSeparator); break;
        case ItemKind::custom: out.push_back(fmt::format("[✓] {}{}", mark, item.text)); break;
        case ItemKind::add: out.emplace_back(kAddCustom); break;
        }
    }
    return out;
}

std::vector<std::string> ConfigureScreen::preview() const {
    if (form_) {
        constexpr std::string_view kFieldHint = "Use Up/Down to select a field.";
        switch (form_->field) {
        case kProviderType: {
            std::string names;
            for (RepositoryProvider provider : kProviders) {
                if (!names.empty()) names += "   ";
                names += provider_display_name(provider);
            }
            return {"Provider type", fmt::format("←  {}  →", names), "",
                    "Use Left/Right to choose the provider. Use Down to edit the base URL."};
        }
        case kBaseUrl:
            return {"Type the provider base URL. Data Center may include its reverse-proxy path.",
                    std::string(kFieldHint)};
        case kToken:
            return {"Repository-read token. Its value is never shown after entry.",
                    std::string(kFieldHint)};
        case kSaveProvider: return {"Enter saves this credential and returns to the list."};
        default: return {"Discard this provider form and return to the list."};
        }
    }
    if (tab_ == Tab::providers) {
        if (selected_ >= credentials_.size()) {
            return {"Provide a provider type, base URL, and repository-read token.",
                    "The token is hidden in this UI and redacted from `configure --show`."};
        }
        const auto& credential = credentials_[selected_];
        return {fmt::format("Provider: {}", provider_display_name(credential.provider)),
                fmt::format("Base URL: {}", credential.url), "Token: stored (hidden)",
                "Press Ctrl+D to remove this credential."};
    }
    const auto items = directory_items();
    // Covers both the separator and a selection past the end.
    if (selected_ >= items.size() || items[selected_].kind == ItemKind::separator) {
        return {"No item selected."};
    }
    const DirectoryItem& item = items[selected_];
    if (item.kind == ItemKind::add) {
        return {tab_ == Tab::global ? "Enter an absolute path (e.g. /opt/skills or ~/skills)."
                                    : "Enter a relative path (e.g. .agents/skills)."};
    }
    std::vector<std::string> lines{fmt::format("Path (relative to cwd): {}", item.text)};
    // absolute_directory resolves the entry against the environment, and its error message is
    // shown in place of a path.
    auto resolved = dirs::absolute_directory(item.text, environment_);
    lines.push_back(resolved ? fmt::format("Resolves to: {}", *resolved)
                             : fmt::format("Error resolving: {}", resolved.error().message()));
    return lines;
}

std::string ConfigureScreen::help() const {
    std::string line(form_ ? kFormHelp : tab_ == Tab::providers ? kProviderHelp : kDirectoryHelp);
    // The warning is appended on every tab until a default is chosen.
    if (default_directory_.empty()) line += kNoDefaultWarning;
    return line;
}

void ConfigureScreen::paint(Canvas& canvas) const {
    const Style grey{Colour::dark_grey};
    const Style accent{Colour::cyan, true};
    // The bottom area grows to two lines while a path is typed, one for the prompt and one for the
    // input.
    const int bottom = path_input_ ? 2 : 1;
    auto rows_area = split_rows(canvas.area(), {1, 1, -1, 1, bottom});
    // When the panes would be under three rows tall, the title row is dropped to give them room.
    if (rows_area[2].height < 3) rows_area = split_rows(canvas.area(), {0, 1, -1, 1, bottom});
    canvas.put(0, rows_area[0].y, shorten(kTitle, rows_area[0].width), Style{Colour::normal, true});

    std::vector<MenuTab> tabs;
    for (std::string_view label : kTabLabels) tabs.push_back({std::string(label)});
    draw_tabs(canvas, rows_area[1], tabs, static_cast<std::size_t>(tab_));

    auto [left, right] = split_columns(rows_area[2], 50);
    canvas.box(left, shorten(list_title(), std::max(0, left.width - 4)), {}, accent);
    const Rect list = left.inner();
    const auto lines = rows();
    // In the form the highlighted row is the current field, because rows lists the fields in field
    // order.
    const std::size_t current = form_ ? form_->field : selected_;
    const auto fit = static_cast<std::size_t>(std::max(0, list.height));
    // The scroll position is worked out from 0 on each frame, so a selection beyond the window
    // ends up on its last line.
    const std::size_t first = fit > 0 ? scroll_to_show(0, current, lines.size(), fit) : 0;
    for (std::size_t i = first; i < lines.size() && i - first < fit; ++i) {
        const int y = list.y + static_cast<int>(i - first);
        const bool on = i == current;
        Style style = highlighted({}, on);
        // The separator row is drawn grey instead of with the normal or highlighted style.
        if (!form_ && tab_ != Tab::providers && i == dirs::kAgents.size()) style = grey;
        int x = list.x;
        x += canvas.put(x, y, on ? kPointer : "  ", style, list.x + list.width - x);
        // The URL and token rows keep their end in view so the latest typed characters stay
        // visible, while other rows are cut at the end.
        const bool typing = form_ && (i == kBaseUrl || i == kToken);
        canvas.put(x, y,
                   typing ? fit_tail(lines[i], list.x + list.width - x)
                          : shorten(lines[i], list.x + list.width - x),
                   style, list.x + list.width - x);
    }

    canvas.box(right, "Preview", {}, accent);
    const Rect pane = right.inner();
    const auto details = preview();
    for (std::size_t i = 0; i < details.size() && static_cast<int>(i) < pane.height; ++i) {
        const int y = pane.y + static_cast<int>(i);
        if (form_ && form_->field == kProviderType && i == 1) {
            // The provider row, with the chosen one highlighted.
            int x = pane.x;
            const int end = pane.x + pane.width;
            x += canvas.put(x, y, "←  ", {}, end - x);
            for (std::size_t k = 0; k < std::size(kProviders); ++k) {
                if (k > 0) x += canvas.put(x, y, "   ", {}, end - x);
                x += canvas.put(x, y, provider_display_name(kProviders[k]),
                                highlighted({Colour::cyan}, kProviders[k] == form_->provider),
                                end - x);
            }
            canvas.put(x, y, "  →", {}, end - x);
            continue;
        }
        canvas.put(pane.x, y, shorten(details[i], pane.width));
    }

    const Rect status = rows_area[3];
    canvas.put(status.x, status.y, shorten(status_, status.width), Style{Colour::yellow});
    const Rect help_area = rows_area[4];
    // While a path is typed, the prompt replaces the help line, with the input and a trailing _
    // below it when there is room.
    if (path_input_) {
        canvas.put(help_area.x, help_area.y, shorten(kPathPrompt, help_area.width));
        if (help_area.height > 1) {
            canvas.put(help_area.x, help_area.y + 1,
                       fit_tail(fmt::format("> {}_", *path_input_), help_area.width));
        }
    } else {
        canvas.put(help_area.x, help_area.y, shorten(help(), help_area.width), grey);
    }
}

Result<std::optional<std::string>> run_configure_screen(TerminalScreen& screen,
                                                        const cli::Config& config,
                                                        const Environment& environment) {
    auto path = cli::config_path(environment);
    if (!path) return std::unexpected(path.error());
    // The same writer as every other change of the file: under its lock, one
    // rename of a mode-600 temporary sibling.
    auto write = [&path](const cli::Config& edited) -> Status {
        auto lock = cli::lock_config(*path);
        if (!lock) return std::unexpected(lock.error());
        return cli::save_config_to(*path, edited);
    };
    ConfigureScreen configure(config, environment, write);
    // Each pass paints the whole screen and then waits for one key. An empty read only leads to a
    // repaint.
    while (true) {
        if (auto drawn = screen.draw([&](Canvas& canvas) { configure.paint(canvas); }); !drawn) {
            return std::unexpected(drawn.error());
        }
        auto key = screen.read_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) continue;
        switch (configure.handle(**key)) {
        case ConfigureScreen::Outcome::running: break;
        // Cancelling returns no path and saving returns the path written. Credentials saved from
        // the form before a cancel remain written.
        case ConfigureScreen::Outcome::cancelled: return std::optional<std::string>();
        case ConfigureScreen::Outcome::saved: return std::optional<std::string>(*path);
        case ConfigureScreen::Outcome::failed: return std::unexpected(*configure.error());
        }
    }
}

Result<std::optional<std::string>> run_configure_screen(const cli::Config& config,
                                                        const Environment& environment) {
    // The full-screen session lasts only for the length of this call.
    auto screen = enter_full_screen();
    if (!screen) return std::unexpected(screen.error());
    return run_configure_screen(*screen, config, environment);
}

}  // namespace mivora::tui
