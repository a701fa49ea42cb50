#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dirs/default_directory.hpp"
#include "core/net/client_settings.hpp"
#include "core/util/repository_provider.hpp"
#include "core/util/environment.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// Stored repository tokens are the providers' own credential records.
using ProviderCredential = net::ProviderCredential;

struct GlobalConfig {
    std::vector<std::string> directories{"~/.agents/skills"};  // "~" kept, expanded on use
    bool operator==(const GlobalConfig&) const = default;
};

struct LocalConfig {
    // relative to the working directory
    std::vector<std::string> directories{std::string(dirs::kDefaultDirectory)};
    bool operator==(const LocalConfig&) const = default;
};

struct RepositoryConfig {
    std::vector<ProviderCredential> providers;  // file order; later entries win
    bool operator==(const RepositoryConfig&) const = default;
};

// The per-user configuration file ~/.mivora.toml. A default-constructed
// Config is the default configuration.
struct Config {
    std::string default_directory{dirs::kDefaultDirectory};
    GlobalConfig global;
    LocalConfig local;
    RepositoryConfig repositories;

    bool operator==(const Config&) const = default;
};

// "{home}/.mivora.toml".
Result<std::string> config_path(const Environment& environment);

// A missing file gives the default configuration; each missing key takes its
// default on its own and unknown keys are ignored.
Result<Config> load_config(const std::string& path);

// The file's TOML text: default_directory, then [global], [local] and
// [[repositories.providers]] entries with provider, url, token in that order.
Result<std::string> render_config(const Config& config);

// render_config with every token replaced by "********".
Result<std::string> render_masked(const Config& config);

// Saves to config_path(environment).
Status save_config(const Config& config, const Environment& environment);

// Replaces the file at path in one rename: a temporary sibling created with
// mode 600 is written, synced and renamed over the target, so the tokens are
// never readable by others and a crash leaves either the old or the new file.
// A symbolic link at path is kept; its target is replaced instead.
Status save_config_to(const std::string& path, const Config& config);

// How long a writer waits for another one to finish before giving up.
inline constexpr std::chrono::milliseconds kConfigLockWait{5000};

// The lock file "{path}.lock", created exclusively, that a read-modify-write
// of the configuration holds so that two writers never lose an update.
// Removed again when the holder is destroyed.
class ConfigLock {
public:
    ConfigLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ConfigLock(ConfigLock&& other) noexcept;
    ConfigLock(const ConfigLock&) = delete;
    ConfigLock& operator=(const ConfigLock&) = delete;
    ConfigLock& operator=(ConfigLock&&) = delete;
    ~ConfigLock();

private:
    std::string path_;
    int fd_;
};

// Takes the lock of the configuration at path, waiting while another process
// holds it. Error after the wait: "configuration is locked by another mivora:
// {lock path} (remove it if none is running)".
Result<ConfigLock> lock_config(const std::string& path,
                               std::chrono::milliseconds wait = kConfigLockWait);

// Under the lock: loads the configuration at path, applies edit and saves it.
Status update_config_at(const std::string& path, const std::function<Status(Config&)>& edit);

// update_config_at of config_path(environment).
Status update_config(const Environment& environment,
                     const std::function<Status(Config&)>& edit);

}  // namespace mivora::cli
