/*
 * Tests loading, rendering, saving and locking of the configuration file against real files. The
 * ConfigFile fixture makes a fresh temporary directory for each test, points path_ at .mivora.toml
 * inside it, and deletes the directory afterwards. Its helpers write and read raw bytes, read
 * permission bits and list directory entries. The cases cover defaults for a missing file or
 * missing keys, parse and read failures whose messages name the file, masking of tokens, saves
 * that replace the file with mode 0600 through symbolic links and into new parent directories,
 * locking that serialises concurrent updates, and resolving the path from HOME.
 */
#include "cli/config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace mivora::cli {
namespace {

namespace stdfs = std::filesystem;
using Strings = std::vector<std::string>;

class ConfigFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing six X characters in place, so the string's own buffer is
        // passed and afterwards holds the created path; a null return aborts SetUp.
        std::string pattern = (stdfs::temp_directory_path() / "mivora-config-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        path_ = (dir_ / ".mivora.toml").string();
    }
    // remove_all also clears the links, fifos and nested directories that some tests leave behind.
    void TearDown() override { stdfs::remove_all(dir_); }

    void write(const std::string& path, const std::string& content) {
        // Binary mode writes the content's bytes unchanged, including the invalid UTF-8 that some
        // cases need.
        std::ofstream(path, std::ios::binary) << content;
    }
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    unsigned mode(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // Masking with 07777 drops the file-type bits, so a regular file created with 0600 reads
        // back as 0600.
        return info.st_mode & 07777;
    }
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        // Sorted, so comparisons do not depend on the order in which the directory is read.
        std::sort(names.begin(), names.end());
        return names;
    }

    stdfs::path dir_;
    std::string path_;
};

// Two providers with distinct tokens and an empty local list, so each differs from the defaults.
Config sample() {
    Config config;
    config.default_directory = ".claude/skills";
    config.global.directories = {"~/.agents/skills", "/opt/skills"};
    config.local.directories = {};
    config.repositories.providers = {
        {RepositoryProvider::GitHub, "https://github.example", "ghp_secret"},
        {RepositoryProvider::BitbucketDataCenter, "https://git.example/bitbucket", "bb secret"},
    };
    return config;
}

TEST_F(ConfigFile, MissingFileGivesDefaultsAndCreatesNothing) {
    auto config = load_config(path_);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(*config, Config{});
    EXPECT_EQ(config->default_directory, ".agents/skills");
    EXPECT_EQ(config->global.directories, Strings{"~/.agents/skills"});
    EXPECT_EQ(config->local.directories, Strings{".agents/skills"});
    EXPECT_TRUE(config->repositories.providers.empty());
    // Loading a missing file does not create it or anything else in the directory.
    EXPECT_TRUE(entries().empty());
}

struct LoadCase {
    std::string label;
    std::string content;
    Config expected;
};

// Starts from the defaults and applies one change, so each expected Config differs from Config{}
// only where the case says.
Config with(std::function<void(Config&)> change) {
    Config config;
    change(config);
    return config;
}

class ConfigLoad : public ConfigFile, public testing::WithParamInterface<LoadCase> {};

// Each key absent from the file keeps its default, and unknown keys and tables are ignored without
// error.
TEST_P(ConfigLoad, TakesEachMissingKeyFromTheDefaults) {
    write(path_, GetParam().content);
    auto config = load_config(path_);
    ASSERT_TRUE(config) << config.error().message();
    EXPECT_EQ(*config, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigLoad,
    testing::Values(
        LoadCase{"empty", "", Config{}},
        LoadCase{"only_default_directory", "default_directory = \"x\"\n",
                 with([](Config& c) { c.default_directory = "x"; })},
        LoadCase{"empty_global_list", "[global]\ndirectories = []\n",
                 with([](Config& c) { c.global.directories.clear(); })},
        LoadCase{"global_table_without_directories", "[global]\nother = 1\n", Config{}},
        LoadCase{"only_local", "[local]\ndirectories = [\"a\", \"b\"]\n",
                 with([](Config& c) { c.local.directories = {"a", "b"}; })},
        LoadCase{"unknown_keys_everywhere",
                 "colour = true\n[global]\nx = 1\n[extra]\ny = 2\n"
                 "[[repositories.providers]]\nprovider = \"github\"\nurl = \"https://h\"\n"
                 "token = \"t\"\nnote = \"kept out\"\n",
                 with([](Config& c) {
                     // The extra note key is dropped; only provider, url and token are kept.
                     c.repositories.providers = {{RepositoryProvider::GitHub, "https://h", "t"}};
                 })},
        LoadCase{"credentials_in_file_order",
                 "[[repositories.providers]]\nprovider = \"bitbucket-cloud\"\nurl = \"u1\"\n"
                 "token = \"a\"\n[[repositories.providers]]\nprovider = \"github\"\n"
                 "url = \"u2\"\ntoken = \"b\"\n",
                 with([](Config& c) {
                     // Array-of-tables entries keep the order in which they appear in the file.
                     c.repositories.providers = {
                         {RepositoryProvider::BitbucketCloud, "u1", "a"},
                         {RepositoryProvider::GitHub, "u2", "b"}};
                 })}),
    [](const auto& info) { return info.param.label; });

struct BadFileCase {
    std::string label;
    std::string content;
};

class ConfigParseFailure : public ConfigFile, public testing::WithParamInterface<BadFileCase> {};

TEST_P(ConfigParseFailure, NamesTheFile) {
    write(path_, GetParam().content);
    auto config = load_config(path_);
    ASSERT_FALSE(config);
    // The message only names the file; the parser's detail is carried in the cause.
    EXPECT_EQ(config.error().message(), "failed to parse configuration at " + path_);
    EXPECT_NE(config.error().cause(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParseFailure,
    testing::Values(
        BadFileCase{"syntax", "default_directory = \n"},
        BadFileCase{"duplicate_key", "default_directory = \"a\"\ndefault_directory = \"b\"\n"},
        BadFileCase{"default_directory_not_text", "default_directory = 3\n"},
        BadFileCase{"global_not_table", "global = \"x\"\n"},
        BadFileCase{"directories_not_array", "[local]\ndirectories = \"x\"\n"},
        BadFileCase{"directory_not_text", "[local]\ndirectories = [1]\n"},
        BadFileCase{"providers_not_array", "[repositories]\nproviders = 1\n"},
        BadFileCase{"unknown_provider",
                    "[[repositories.providers]]\nprovider = \"gitlab\"\nurl = \"u\"\n"
                    "token = \"t\"\n"},
        BadFileCase{"provider_name_case",
                    "[[repositories.providers]]\nprovider = \"GitHub\"\nurl = \"u\"\n"
                    "token = \"t\"\n"},
        BadFileCase{"credential_without_token",
                    "[[repositories.providers]]\nprovider = \"github\"\nurl = \"u\"\n"},
        BadFileCase{"credential_without_url",
                    "[[repositories.providers]]\nprovider = \"github\"\ntoken = \"t\"\n"},
        BadFileCase{"credential_token_not_text",
                    "[[repositories.providers]]\nprovider = \"github\"\nurl = \"u\"\ntoken = 5\n"}),
    [](const auto& info) { return info.param.label; });

TEST_F(ConfigFile, UnreadableFilesFailToRead) {
    // The 0xff byte is invalid UTF-8, so this fails as a read, not as a parse.
    write(path_, "default_directory = \"\xff\"\n");
    auto not_utf8 = load_config(path_);
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error().message(), "failed to read configuration at " + path_);

    stdfs::remove(path_);
    stdfs::create_directory(path_);
    auto directory = load_config(path_);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().message(), "failed to read configuration at " + path_);
    ASSERT_NE(directory.error().cause(), nullptr);
    // The cause carries the system's error text together with its number.
    EXPECT_EQ(directory.error().cause()->message(), "Is a directory (os error 21)");
}

TEST_F(ConfigFile, OversizedAndSpecialFilesFailToReadWithoutHanging) {
    write(path_, "");
    // truncate extends the empty file to 5 MiB of zero bytes, which load_config must reject as a
    // read failure.
    ASSERT_EQ(::truncate(path_.c_str(), 5 * 1024 * 1024), 0);
    auto huge = load_config(path_);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), "failed to read configuration at " + path_);

    stdfs::remove(path_);
    // A fifo with no writer: the load is expected to return an error instead of blocking while it
    // waits for one.
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    auto fifo = load_config(path_);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(), "failed to read configuration at " + path_);
}

TEST_F(ConfigFile, SaveAndLoadRoundTrip) {
    Config config = sample();
    // Text that needs escaping in TOML survives.
    config.local.directories = {"quote\"d", "back\\slash", "tab\there", "ünïcode", "bell\x07",
                                "line\nbreak", ""};
    ASSERT_TRUE(save_config_to(path_, config));
    auto loaded = load_config(path_);
    ASSERT_TRUE(loaded) << loaded.error().message() << "\n" << read(path_);
    EXPECT_EQ(*loaded, config);

    // Saving the defaults and loading them back yields Config{} again.
    ASSERT_TRUE(save_config_to(path_, Config{}));
    EXPECT_EQ(load_config(path_).value(), Config{});
}

TEST_F(ConfigFile, RenderFollowsTheFileLayout) {
    auto text = render_config(sample());
    ASSERT_TRUE(text);
    size_t previous = 0;
    for (const char* piece :
         {"default_directory = \".claude/skills\"", "[global]", "directories = ", "[local]",
          "[[repositories.providers]]", "provider = \"github\"", "url = \"https://github.example\"",
          "token = \"ghp_secret\"", "[[repositories.providers]]",
          "provider = \"bitbucket-data-center\"", "url = ", "token = \"bb secret\""}) {
        // Searching from just past the last match forces the pieces into this order, so the
        // repeated table header must be found again for the second provider.
        auto at = text->find(piece, previous);
        ASSERT_NE(at, std::string::npos) << piece << "\n" << *text;
        previous = at + 1;
    }
}

TEST_F(ConfigFile, MaskedRenderingHidesEveryToken) {
    Config config = sample();
    auto masked = render_masked(config);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->find("ghp_secret"), std::string::npos);
    EXPECT_EQ(masked->find("bb secret"), std::string::npos);
    auto first = masked->find("token = \"********\"");
    ASSERT_NE(first, std::string::npos) << *masked;
    EXPECT_NE(masked->find("token = \"********\"", first + 1), std::string::npos);
    EXPECT_EQ(config, sample());  // the record itself keeps its tokens
}

TEST_F(ConfigFile, TextThatIsNotUtf8IsNotSerialised) {
    Config config;
    // The 0xff byte makes this directory invalid UTF-8; both render and save must fail, and save
    // must leave the directory empty.
    config.global.directories.push_back("bad\xff");
    auto text = render_config(config);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "failed to serialize configuration");
    auto saved = save_config_to(path_, config);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "failed to serialize configuration");
    EXPECT_TRUE(entries().empty());
}

TEST_F(ConfigFile, SaveReplacesWithModeSixHundredAndLeavesNoTemporaryFile) {
    write(path_, "default_directory = \"old\"\n");
    // Starting at 0644 shows that the save sets 0600 instead of keeping the old mode.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    ASSERT_TRUE(save_config_to(path_, sample()));
    EXPECT_EQ(mode(path_), 0600u);
    EXPECT_EQ(load_config(path_).value(), sample());
    // Only the configuration file is left, with no temporary file beside it.
    EXPECT_EQ(entries(), Strings{".mivora.toml"});
}

TEST_F(ConfigFile, SaveWritesThroughSymbolicLinks) {
    stdfs::create_directory(dir_ / "dotfiles");
    std::string target = (dir_ / "dotfiles" / "mivora.toml").string();
    write(target, "");
    // A relative link, as dotfile managers make them.
    stdfs::create_symlink("dotfiles/mivora.toml", path_);
    ASSERT_TRUE(save_config_to(path_, sample()));
    // The link stays a link; the write lands in its target, which gets mode 0600.
    EXPECT_TRUE(stdfs::is_symlink(path_));
    EXPECT_EQ(mode(target), 0600u);
    EXPECT_EQ(load_config(target).value(), sample());
    EXPECT_EQ(load_config(path_).value(), sample());

    // A dangling link gets its target created.
    stdfs::remove(target);
    // With the target removed, the save through the dangling link creates it.
    ASSERT_TRUE(save_config_to(path_, Config{}));
    EXPECT_TRUE(stdfs::is_symlink(path_));
    EXPECT_EQ(load_config(target).value(), Config{});
}

TEST_F(ConfigFile, SaveCreatesMissingParents) {
    std::string nested = (dir_ / "a" / "b" / ".mivora.toml").string();
    ASSERT_TRUE(save_config_to(nested, sample()));
    EXPECT_EQ(load_config(nested).value(), sample());
}

TEST_F(ConfigFile, SaveFailuresNameTheirStep) {
    // A regular file stands where a parent directory is needed, so creating the parents fails, and
    // the message names that file.
    write((dir_ / "file").string(), "");
    std::string under_file = (dir_ / "file" / ".mivora.toml").string();
    auto blocked = save_config_to(under_file, Config{});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "failed to create " + (dir_ / "file").string());
    ASSERT_NE(blocked.error().cause(), nullptr);

    // A directory in the way of the rename keeps the directory and leaves no temporary.
    stdfs::create_directory(path_);
    auto in_the_way = save_config_to(path_, Config{});
    ASSERT_FALSE(in_the_way);
    EXPECT_EQ(in_the_way.error().message(), "failed to write configuration to " + path_);
    EXPECT_TRUE(stdfs::is_directory(path_));
    EXPECT_EQ(entries(), (Strings{".mivora.toml", "file"}));
}

// Two writers editing at once: each edit is applied to the file as the other
// left it, so no update is lost; the lock file is gone afterwards.
TEST_F(ConfigFile, ConcurrentUpdatesAreAllKept) {
    // Each thread makes 20 updates through update_config_at, and each callback appends one entry
    // to the configuration as it finds it.
    auto add_directories = [this](const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            auto updated = update_config_at(path_, [&](Config& config) {
                config.local.directories.push_back(prefix + std::to_string(i));
                return Status{};
            });
            ASSERT_TRUE(updated.has_value()) << updated.error().message();
        }
    };
    std::thread first(add_directories, "a");
    std::thread second(add_directories, "b");
    first.join();
    second.join();
    auto loaded = load_config(path_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    // 41 = 20 entries from each thread plus the one default ".agents/skills" local entry, kept
    // because the file did not exist before the first update.
    EXPECT_EQ(loaded->local.directories.size(), 41u);
    // The lock lives beside the file as path_ + ".lock" and must be gone once both threads finish.
    EXPECT_FALSE(stdfs::exists(path_ + ".lock"));
}

TEST_F(ConfigFile, ASecondWriterWaitsThenFailsClearly) {
    auto held = lock_config(path_);
    ASSERT_TRUE(held.has_value()) << held.error().message();
    // The first lock is still held, so this call waits up to 100 ms and then fails with a message
    // naming the lock file.
    auto second = lock_config(path_, std::chrono::milliseconds(100));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(),
              "configuration is locked by another mivora: " + path_ +
                  ".lock (remove it if none is running)");
    // Taking the lock does not create the configuration file itself.
    EXPECT_FALSE(stdfs::exists(path_));
}

TEST_F(ConfigFile, ConfigPathUsesTheHomeDirectory) {
    Environment environment;
    environment.set("HOME", dir_.string());
    EXPECT_EQ(config_path(environment).value(), path_);
    environment.set("HOME", dir_.string() + "/");
    // A trailing slash on HOME gives the same path.
    EXPECT_EQ(config_path(environment).value(), path_);
    ASSERT_TRUE(save_config(sample(), environment));
    EXPECT_EQ(load_config(path_).value(), sample());

    environment.unset("HOME");
    // Without HOME the path cannot be resolved, and an error is returned.
    auto homeless = config_path(environment);
    ASSERT_FALSE(homeless);
    EXPECT_EQ(homeless.error().message(), "could not determine the user home directory");
}

}  // namespace
}  // namespace mivora::cli
