// Shared set-up of the configuration and file-search tests: a fresh run
// state, environment variables restored afterwards, and a working directory
// that can be changed for the length of a test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "driver/config_file.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "support/capture.hpp"

namespace quorv::test {

class ConfigTest : public ::testing::Test {
protected:
    // The variables are cleared through unset_env, so each old value is recorded first and
    // TearDown can put it back.
    void SetUp() override {
        reset_run_state();
        saved_cwd_ = std::filesystem::current_path();
        for (const char* v : {"TEXFONTS", "FONTPATH", "VFFONTS", "TEXPICTS", "TEXINPUTS", "QUORVHEADERS",
                              "TEXPKS", "TEXPACKED", "PKFONTS", "TEXCONFIG", "VRENKDIR", "HOME"})
            unset_env(v);
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd_);
        // An empty optional means the variable was not set at all, so it is removed again; one
        // that was set to an empty string gets that empty string back.
        for (auto& [name, value] : saved_env_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        debug_flags = 0;
    }
    void remember_env(const char* name) {
        // The first call for a name wins. With set_env("HOME", "a") and then set_env("HOME", "b"),
        // a second recording would store "a", and TearDown would restore the test's own value
        // instead of the one from outside.
        if (saved_env_.count(name)) return;
        const char* v = std::getenv(name);
        saved_env_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void set_env(const char* name, const std::string& value) {
        remember_env(name);
        setenv(name, value.c_str(), 1);
    }
    void unset_env(const char* name) {
        remember_env(name);
        unsetenv(name);
    }
    void enter(const std::string& dir) { std::filesystem::current_path(dir); }
    // Missing parent directories are made too, and an existing directory is no error.
    static void make_dirs(const std::string& dir) { std::filesystem::create_directories(dir); }

private:
    std::filesystem::path saved_cwd_;
    std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace quorv::test
