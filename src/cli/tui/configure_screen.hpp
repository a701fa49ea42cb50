#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.hpp"
#include "cli/tui/canvas.hpp"
#include "cli/tui/keys.hpp"
#include "cli/tui/screen.hpp"
#include "core/dirs/agent_dirs.hpp"
#include "core/util/environment.hpp"
#include "core/util/error.hpp"
#include "core/util/repository_provider.hpp"

namespace mivora::tui {

// "GitHub", "Bitbucket Cloud" or "Bitbucket Data Center".
std::string_view provider_display_name(RepositoryProvider provider);

// The configure screen's state and rules, apart from the terminal: it edits
// a working copy of the configuration (the enabled directories of both
// scopes, the default directory, the provider credentials) and writes the
// file through `write` when a credential or the whole configuration is saved.
class ConfigureScreen {
public:
    using Writer = std::function<Status(const cli::Config&)>;

    enum class Tab : std::size_t { global, local, providers };
    enum class Mode { list, path_input, provider_form };
    enum class Outcome { running, saved, cancelled, failed };

    enum class ItemKind { preset, separator, custom, add };
    struct DirectoryItem {
        ItemKind kind;
        std::string text;  // the directory as configured; empty for the others
        bool enabled = false;
    };

    // Fields of the provider form, in order.
    enum FormField : std::size_t { kProviderType, kBaseUrl, kToken, kSaveProvider, kCancel };
    static constexpr std::size_t kFormFields = 5;

    ConfigureScreen(cli::Config loaded, Environment environment, Writer write);

    // Applies one key press. `saved`: the configuration was written and the
    // screen is done; `failed`: the final write failed (see error()).
    Outcome handle(const Key& key);

    void paint(Canvas& canvas) const;

    Tab tab() const { return tab_; }
    Mode mode() const;
    std::size_t selected() const { return selected_; }
    std::size_t form_field() const { return form_ ? form_->field : 0; }
    const std::string& status() const { return status_; }
    const std::string& default_directory() const { return default_directory_; }
    const std::vector<cli::ProviderCredential>& credentials() const { return credentials_; }
    const std::optional<Error>& error() const { return error_; }

    // The rows of the current tab's list as drawn, without the pointer.
    std::vector<std::string> rows() const;
    // The preview pane's lines for the current item or form field.
    std::vector<std::string> preview() const;
    // The key help line, with the warning when no default is set.
    std::string help() const;
    // "Directories  (default: ...)" or "Provider credentials".
    std::string list_title() const;

    // The configuration that Ctrl+S writes: enabled presets in agent order,
    // then the custom directories, for each scope.
    cli::Config edited() const;

private:
    struct ProviderForm {
        std::size_t field = kProviderType;
        RepositoryProvider provider = RepositoryProvider::GitHub;
        std::string url;
        std::string token;
    };

    struct ScopeState {
        std::array<bool, 4> enabled{};
        std::vector<std::string> custom;
    };

    dirs::Scope scope() const {
        return tab_ == Tab::global ? dirs::Scope::global : dirs::Scope::local;
    }
    ScopeState& current_scope() { return tab_ == Tab::global ? global_ : local_; }
    const ScopeState& current_scope() const { return tab_ == Tab::global ? global_ : local_; }
    std::vector<DirectoryItem> directory_items() const;
    std::size_t item_count() const;
    bool selectable(std::size_t index) const;

    Outcome handle_list(const Key& key);
    void handle_path_input(const Key& key);
    Outcome handle_form(const Key& key);
    void move(int step);
    void switch_tab(int step);
    void activate_directory(bool toggle);
    void activate_provider();
    void remove_credential();
    void confirm_path();
    bool save_credential();
    Outcome save();

    cli::Config loaded_;
    Environment environment_;
    Writer write_;
    ScopeState global_;
    ScopeState local_;
    std::string default_directory_;
    std::vector<cli::ProviderCredential> credentials_;
    Tab tab_ = Tab::global;
    std::size_t selected_ = 0;
    std::string status_;
    std::optional<std::string> path_input_;
    std::optional<ProviderForm> form_;
    std::optional<Error> error_;
};

// Runs the configure screen on a screen already set up: the path of the
// saved file, nothing when the user left without saving, or an error of the
// terminal or of the final write.
Result<std::optional<std::string>> run_configure_screen(TerminalScreen& screen,
                                                        const cli::Config& config,
                                                        const Environment& environment);

// As above, full-screen on the controlling terminal.
Result<std::optional<std::string>> run_configure_screen(const cli::Config& config,
                                                        const Environment& environment);

}  // namespace mivora::tui
