#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mivora::dirs {

// The variables the directory rules read; std::nullopt means unset.
struct Variables {
    std::optional<std::string> home = "/home/tester";
    std::optional<std::string> userprofile;
    std::optional<std::string> default_directory;
};

// Saves HOME, USERPROFILE, MIVORA_DEFAULT_DIRECTORY and the working
// directory, moves into a fresh temporary directory and puts everything back
// afterwards.
class DirsEnvironment : public ::testing::Test {
protected:
    static constexpr std::array<const char*, 3> kNames = {"HOME", "USERPROFILE",
                                                          "MIVORA_DEFAULT_DIRECTORY"};

    void SetUp() override {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            const char* value = std::getenv(kNames[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        previous_cwd_ = previous;

        std::string pattern = ::testing::TempDir() + "mivora-dirs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        char* real = realpath(pattern.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        cwd_ = real;
        std::free(real);
        ASSERT_EQ(chdir(cwd_.c_str()), 0);
        set(Variables{});
    }

    void TearDown() override {
        EXPECT_EQ(chdir(previous_cwd_.c_str()), 0);
        rmdir(cwd_.c_str());
        for (std::size_t i = 0; i < kNames.size(); ++i) put(kNames[i], saved_[i]);
    }

    static void put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    void set(const Variables& variables) {
        put("HOME", variables.home);
        put("USERPROFILE", variables.userprofile);
        put("MIVORA_DEFAULT_DIRECTORY", variables.default_directory);
    }

    // The expected text with {home} and {cwd} filled in.
    std::string expand(const std::string& pattern, const std::string& home = "/home/tester") const {
        return fmt::format(fmt::runtime(pattern), fmt::arg("home", home), fmt::arg("cwd", cwd_));
    }

    const std::string& cwd() const { return cwd_; }

private:
    std::array<std::optional<std::string>, 3> saved_;
    std::string previous_cwd_;
    std::string cwd_;
};

}  // namespace mivora::dirs
