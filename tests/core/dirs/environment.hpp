#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/util/environment.hpp"

namespace mivora::dirs {

// The variables the directory rules read; std::nullopt means unset.
struct Variables {
    std::optional<std::string> home = "/home/tester";
    std::optional<std::string> userprofile;
    std::optional<std::string> default_directory;
};

// Moves into a fresh temporary directory and back afterwards, and keeps the
// environment snapshot the directory rules are given. The process
// environment is never changed: the rules must not read it.
class DirsEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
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
    }

    void set(const Variables& variables) {
        environment_ = Environment{};
        const auto put = [this](const char* name, const std::optional<std::string>& value) {
            if (value) environment_.set(name, *value);
        };
        put("HOME", variables.home);
        put("USERPROFILE", variables.userprofile);
        put("MIVORA_DEFAULT_DIRECTORY", variables.default_directory);
    }

    const Environment& env() const { return environment_; }

    // The expected text with {home} and {cwd} filled in.
    std::string expand(const std::string& pattern, const std::string& home = "/home/tester") const {
        return fmt::format(fmt::runtime(pattern), fmt::arg("home", home), fmt::arg("cwd", cwd_));
    }

    const std::string& cwd() const { return cwd_; }

private:
    Environment environment_;
    std::string previous_cwd_;
    std::string cwd_;
};

}  // namespace mivora::dirs
