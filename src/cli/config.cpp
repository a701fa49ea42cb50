/*
 * Loads, renders and saves the per-user TOML configuration, and keeps concurrent writers apart
 * with an exclusive lock file. Loading reads the file with a size cap, checks UTF-8, parses TOML
 * and copies each known section into a default Config, so absent keys keep their defaults and a
 * present key of the wrong type fails the whole load. Saving renders the Config back to TOML with
 * its own string escaping and resolves symbolic links to the real target. It then writes a
 * mode-600 temporary sibling, syncs it and renames it over the target. update_config_at chains
 * lock, load, edit and save, and the ConfigLock destructor removes the lock file on every return
 * path.
 */
#include "cli/config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include "core/dirs/home.hpp"
#include "core/fs/native_file_system.hpp"
#include "core/util/toml.hpp"
#include "core/util/utf8.hpp"

namespace mivora::cli {
namespace {

constexpr std::string_view kFileName = ".mivora.toml";
constexpr std::string_view kMaskedToken = "********";
// write_target gives up with ELOOP after following this many links in a row.
constexpr int kMaxSymlinkHops = 40;
// Far beyond any real configuration; keeps a mistaken link to a huge file or
// a device from being read into memory.
constexpr size_t kMaxConfigBytes = 4 * 1024 * 1024;

// Gives an empty optional when the file does not exist, so load_config falls back to defaults. Any
// other open failure, a file that is not regular, a read error or content over kMaxConfigBytes is
// an error.
Result<std::optional<std::string>> read_file(const std::string& path) {
    int fd = -1;
    do {
        // Non-blocking, so that a named pipe in its place cannot hang the run.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(last_os_error());
    }
    struct stat info {};
    // A directory is reported as EISDIR. Any other non-regular file, such as a pipe, socket or
    // device, gets the generic error.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Error error = S_ISDIR(info.st_mode) ? os_error(EISDIR) : Error("not a regular file");
        ::close(fd);
        return std::unexpected(error);
    }
    std::string content;
    char buffer[16384];
    // Reads in 16 KiB chunks until read returns 0, retrying reads interrupted by a signal.
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            Error error = last_os_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (count == 0) break;
        content.append(buffer, static_cast<size_t>(count));
        // The cap is checked after each append, so at most one buffer beyond 4 MiB is held before
        // the error.
        if (content.size() > kMaxConfigBytes) {
            ::close(fd);
            return std::unexpected(Error("file is larger than 4 MiB"));
        }
    }
    ::close(fd);
    return std::optional<std::string>(std::move(content));
}

// A key that is present must have the expected type; absent keys keep their
// defaults.
Status read_string(const toml::table& table, std::string_view key, std::string& target) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return {};
    auto value = node->value<std::string>();
    // A present key of another type, such as default_directory = 3, fails the load instead of
    // being ignored.
    if (!node->is_string() || !value) return fail(fmt::format("{} must be a string", key));
    target = *value;
    return {};
}

// A missing section, or a section without a directories key, keeps the default list. A section
// that is not a table fails.
Status read_directories(const toml::table& root, std::string_view section,
                        std::vector<std::string>& target) {
    const toml::node* node = root.get(section);
    if (node == nullptr) return {};
    const toml::table* table = node->as_table();
    if (table == nullptr) return fail(fmt::format("{} must be a table", section));
    const toml::node* list = table->get("directories");
    if (list == nullptr) return {};
    const toml::array* array = list->as_array();
    if (array == nullptr) return fail(fmt::format("{}.directories must be an array", section));
    // The list is built locally and assigned only on success, so a bad item leaves target
    // untouched. An empty array replaces the default with an empty list.
    std::vector<std::string> directories;
    for (const toml::node& item : *array) {
        const auto* text = item.as_string();
        if (text == nullptr) return fail(fmt::format("{}.directories must hold strings", section));
        directories.push_back(text->get());
    }
    target = std::move(directories);
    return {};
}

// provider, url and token are all required and must each be strings. A missing one fails the load
// rather than taking a default.
Result<ProviderCredential> read_credential(const toml::node& node) {
    const toml::table* table = node.as_table();
    if (table == nullptr) return fail("repositories.providers entries must be tables");
    std::optional<std::string> fields[3];
    const char* names[3] = {"provider", "url", "token"};
    for (int i = 0; i < 3; ++i) {
        const toml::node* field = table->get(names[i]);
        if (field == nullptr || !field->is_string()) {
            return fail(fmt::format("credential {} must be a string", names[i]));
        }
        fields[i] = field->value<std::string>();
    }
    // An unknown provider name fails with parse_provider_name's own error.
    auto provider = parse_provider_name(*fields[0]);
    if (!provider) return std::unexpected(provider.error());
    return ProviderCredential{*provider, *fields[1], *fields[2]};
}

Status read_credentials(const toml::table& root, std::vector<ProviderCredential>& target) {
    const toml::node* node = root.get("repositories");
    if (node == nullptr) return {};
    const toml::table* table = node->as_table();
    if (table == nullptr) return fail("repositories must be a table");
    const toml::node* list = table->get("providers");
    if (list == nullptr) return {};
    const toml::array* array = list->as_array();
    if (array == nullptr) return fail("repositories.providers must be an array");
    // Same pattern as read_directories: the first bad entry fails the load, and target changes
    // only when every entry parsed.
    std::vector<ProviderCredential> credentials;
    for (const toml::node& item : *array) {
        auto credential = read_credential(item);
        if (!credential) return std::unexpected(credential.error());
        credentials.push_back(std::move(*credential));
    }
    target = std::move(credentials);
    return {};
}

// The readers run in a fixed order and the first error is returned. Keys not asked for here are
// never looked up, which is why unknown keys are ignored.
Result<Config> config_from_table(const toml::table& root) {
    Config config;
    if (auto ok = read_string(root, "default_directory", config.default_directory); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = read_directories(root, "global", config.global.directories); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = read_directories(root, "local", config.local.directories); !ok) {
        return std::unexpected(ok.error());
    }
    if (auto ok = read_credentials(root, config.repositories.providers); !ok) {
        return std::unexpected(ok.error());
    }
    return config;
}

Result<Config> parse_config(std::string_view text, const std::string& path) {
    auto root = parse_toml(text, path);
    if (!root) return std::unexpected(root.error());
    return config_from_table(*root);
}

Result<std::string> toml_string(std::string_view text) {
    if (!utf8::is_valid(text)) return fail("configuration text is not valid UTF-8");
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                // byte is unsigned, so bytes of multi-byte UTF-8 sequences never fall into this
                // range even where char is signed.
                if (byte < 0x20 || byte == 0x7F) {
                    out += fmt::format("\\u{:04X}", byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Renders {"a", "b"} as ["a", "b"] and an empty list as []. The first item that fails to render
// ends the whole call.
Result<std::string> string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        auto item = toml_string(items[i]);
        if (!item) return item;
        out += i == 0 ? "" : ", ";
        out += *item;
    }
    out += "]";
    return out;
}

// All three values are rendered before any is checked, and the first failure in this order is
// returned.
Result<std::string> render(const Config& config) {
    std::string out;
    auto default_directory = toml_string(config.default_directory);
    auto global = string_array(config.global.directories);
    auto local = string_array(config.local.directories);
    if (!default_directory) return default_directory;
    if (!global) return global;
    if (!local) return local;
    out += fmt::format("default_directory = {}\n\n", *default_directory);
    out += fmt::format("[global]\ndirectories = {}\n\n", *global);
    out += fmt::format("[local]\ndirectories = {}\n", *local);
    // With no credentials, an explicit empty providers array is written so the section still
    // appears.
    if (config.repositories.providers.empty()) {
        out += "\n[repositories]\nproviders = []\n";
    }
    // One [[repositories.providers]] block per credential in list order. Keeping the order keeps
    // the rule that later entries win.
    for (const auto& credential : config.repositories.providers) {
        auto provider = toml_string(provider_name(credential.provider));
        auto url = toml_string(credential.url);
        auto token = toml_string(credential.token);
        if (!provider) return provider;
        if (!url) return url;
        if (!token) return token;
        out += fmt::format("\n[[repositories.providers]]\nprovider = {}\nurl = {}\ntoken = {}\n",
                           *provider, *url, *token);
    }
    return out;
}

// "a" gives ".", "/x" gives "/", and "/h/u/.mivora.toml" gives "/h/u".
std::string parent_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a save must replace: path itself, or the end of its chain of
// symbolic links (which need not exist yet).
Result<std::string> write_target(const std::string& path) {
    // A relative link is resolved against the link's own directory. For example, /h/u/.mivora.toml
    // pointing to dots/m.toml continues at /h/u/dots/m.toml. A missing last name is returned so
    // that the save creates it.
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            return std::unexpected(last_os_error());
        }
        if (!S_ISLNK(info.st_mode)) return current;
        // readlink does not add a terminator, so the buffer is cut to the returned length.
        std::string link(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), link.data(), link.size());
        if (length < 0) return std::unexpected(last_os_error());
        link.resize(static_cast<size_t>(length));
        current = link.starts_with('/') ? link : parent_of(current) + "/" + link;
    }
    return std::unexpected(os_error(ELOOP));
}

// Short writes are handled by dropping the written prefix and writing the rest. A write
// interrupted by a signal is retried.
Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::unexpected(last_os_error());
        data.remove_prefix(static_cast<size_t>(count));
    }
    return {};
}

// Sets mode 600 on the open descriptor, retrying on EINTR, on top of the mode mkostemp already
// gives.
Status protect(int fd) {
    while (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        if (errno != EINTR) return std::unexpected(last_os_error());
    }
    return {};
}

}  // namespace

// The moved-from lock is left with fd -1, so its destructor neither unlinks nor closes anything.
ConfigLock::ConfigLock(ConfigLock&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), fd_(std::exchange(other.fd_, -1)) {}

// Only a lock holding a valid descriptor removes the file. Unlinking before closing frees the name
// for the next waiter.
ConfigLock::~ConfigLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
}

// O_EXCL makes creation atomic, so only one process can hold the lock file while it exists.
// O_NOFOLLOW keeps a symbolic link at the lock path from being followed.
Result<ConfigLock> lock_config(const std::string& path, std::chrono::milliseconds wait) {
    const std::string lock_path = path + ".lock";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool created_parent = false;
    for (;;) {
        const int fd =
            ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The holder's pid, for whoever finds a lock left by a killed process.
            (void)write_all(fd, fmt::format("{}\n", static_cast<long>(::getpid())));
            return ConfigLock(lock_path, fd);
        }
        // A missing parent directory is created at most once. A second ENOENT falls through to the
        // generic failure.
        if (errno == ENOENT && !created_parent) {
            // The save would create the directory too; the lock file goes first.
            created_parent = true;
            const std::string parent = parent_of(path);
            if (auto made = fs::make_directories(parent); !made) {
                return fail(fmt::format("failed to create {}", parent), made.error());
            }
            continue;
        }
        // Only EEXIST means another holder. Any other open error fails at once without waiting.
        if (errno != EEXIST) {
            return fail(fmt::format("failed to lock configuration at {}", path), last_os_error());
        }
        // Polls every 20 ms. The deadline is checked before sleeping, so a wait of 0 tries only
        // once, and the default 5000 ms allows about 250 attempts.
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(fmt::format(
                "configuration is locked by another mivora: {} (remove it if none is running)",
                lock_path));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Loading after the lock is taken sees any save a previous holder made. If edit fails, nothing is
// saved. The lock is released when it goes out of scope, after the save or on any failure.
Status update_config_at(const std::string& path, const std::function<Status(Config&)>& edit) {
    auto lock = lock_config(path);
    if (!lock) return std::unexpected(lock.error());
    auto config = load_config(path);
    if (!config) return std::unexpected(config.error());
    if (auto edited = edit(*config); !edited) return edited;
    return save_config_to(path, *config);
}

Status update_config(const Environment& environment,
                     const std::function<Status(Config&)>& edit) {
    auto path = config_path(environment);
    if (!path) return std::unexpected(path.error());
    return update_config_at(*path, edit);
}

// "/home/u" and "/home/u/" both give "/home/u/.mivora.toml".
Result<std::string> config_path(const Environment& environment) {
    auto home = dirs::home_directory(environment);
    if (!home) return std::unexpected(home.error());
    std::string path = *home;
    if (!path.ends_with('/')) path += '/';
    path += kFileName;
    return path;
}

Result<Config> load_config(const std::string& path) {
    auto text = read_file(path);
    if (!text) return fail(fmt::format("failed to read configuration at {}", path), text.error());
    // A file that does not exist yields the default configuration.
    if (!*text) return Config{};
    // UTF-8 is checked before parsing, so invalid bytes get this message rather than a TOML parse
    // error.
    if (!utf8::is_valid(**text)) {
        return fail(fmt::format("failed to read configuration at {}", path),
                    Error("stream did not contain valid UTF-8"));
    }
    auto config = parse_config(**text, path);
    if (!config) {
        return fail(fmt::format("failed to parse configuration at {}", path), config.error());
    }
    return config;
}

Result<std::string> render_config(const Config& config) {
    auto text = render(config);
    if (!text) return fail("failed to serialize configuration", text.error());
    return text;
}

Result<std::string> render_masked(const Config& config) {
    // The tokens are masked on a copy, so the caller's Config keeps its real tokens.
    Config masked = config;
    for (auto& credential : masked.repositories.providers) credential.token = kMaskedToken;
    return render_config(masked);
}

Status save_config(const Config& config, const Environment& environment) {
    auto path = config_path(environment);
    if (!path) return std::unexpected(path.error());
    return save_config_to(*path, config);
}

// The text is rendered before any file is touched, so a value that cannot be rendered leaves the
// existing file as it is.
Status save_config_to(const std::string& path, const Config& config) {
    std::string parent = parent_of(path);
    if (auto ok = fs::make_directories(parent); !ok) {
        return fail(fmt::format("failed to create {}", parent), ok.error());
    }
    auto text = render_config(config);
    if (!text) return std::unexpected(text.error());

    auto write_failed = [&path](Error cause) {
        return fail(fmt::format("failed to write configuration to {}", path), std::move(cause));
    };
    auto target = write_target(path);
    if (!target) return write_failed(target.error());
    // The temporary file sits in the target's own directory, so the rename stays within one file
    // system and replaces the target in one step.
    std::string temp = parent_of(*target) + "/.mivora.toml.tmp-XXXXXX";
    // mkstemp creates the file with mode 600 whatever the umask.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return write_failed(last_os_error());
    // Used for failures while the descriptor is still open: it closes the descriptor and removes
    // the temporary file.
    auto discard = [&](Error error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto ok = protect(fd); !ok) {
        return discard(Error(fmt::format("failed to protect configuration at {}", path),
                             ok.error()));
    }
    if (auto ok = write_all(fd, *text); !ok) {
        return discard(Error(fmt::format("failed to write configuration to {}", path), ok.error()));
    }
    // The data is synced before the rename, so the name never points at a file whose contents are
    // not yet on disk.
    if (::fsync(fd) != 0) {
        return discard(
            Error(fmt::format("failed to write configuration to {}", path), last_os_error()));
    }
    // Once close has been called the descriptor is gone, so only the temporary file is removed
    // here and discard is not used.
    if (::close(fd) != 0) {
        Error cause = last_os_error();
        ::unlink(temp.c_str());
        return write_failed(cause);
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
        Error cause = last_os_error();
        ::unlink(temp.c_str());
        return write_failed(cause);
    }
    // Make the rename itself durable; the new file is in place either way.
    int directory = ::open(parent_of(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return {};
}

}  // namespace mivora::cli
