#include "platform/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/capture.hpp"

namespace quorv::test {
namespace {

TEST(Platform, BackslashesBecomeSlashes) {
    EXPECT_EQ(platform::native_name("a\\b/c\\d"), "a/b/c/d");
    EXPECT_STREQ(platform::last_separator("a\\b/c"), "/c");
    EXPECT_STREQ(platform::last_separator("c:x", true), ":x");
    EXPECT_EQ(platform::last_separator("plain"), nullptr);
    EXPECT_TRUE(platform::is_absolute("\\x"));
    EXPECT_FALSE(platform::is_absolute("x\\y"));
}

TEST(Platform, SubdirectoriesSortedWithoutFiles) {
    TempDir t;
    for (const char* d : {"zeta", "Alpha", "beta"}) std::filesystem::create_directory(t.file(d));
    write_file(t.file("file"), "x");
    EXPECT_EQ(platform::list_subdirectories(t.path().c_str()),
              (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    std::string with_backslash = t.path() + "\\";
    EXPECT_EQ(platform::list_subdirectories(with_backslash.c_str()).size(), 3u);
    EXPECT_TRUE(platform::list_subdirectories(t.file("none").c_str()).empty());
}

TEST(Platform, DirectoryIdentityFollowsLinks) {
    TempDir t;
    std::filesystem::create_directory(t.file("real"));
    std::filesystem::create_directory_symlink(t.file("real"), t.file("link"));
    EXPECT_EQ(platform::directory_identity(t.file("real").c_str()),
              platform::directory_identity((t.path() + "\\link\\").c_str()));
    EXPECT_NE(platform::directory_identity(t.file("real").c_str()), platform::directory_identity(t.path().c_str()));
}

TEST(Platform, ReadableFilesOnly) {
    TempDir t;
    write_file(t.file("f"), "x");
    EXPECT_TRUE(platform::readable_file(t.file("f").c_str()));
    EXPECT_FALSE(platform::readable_file(t.path().c_str()));
    EXPECT_EQ(platform::open_file(t.path().c_str(), "r"), nullptr);
}

TEST(Platform, InputPipeTakesArgumentsLiterally) {
    std::FILE* f = platform::open_input_pipe({"printf", "%s", "$(echo no); `x` 'q\""});
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "$(echo no); `x` 'q\"");
    EXPECT_EQ(platform::close_input_pipe(f), 0);
    EXPECT_EQ(platform::open_input_pipe({"quorv-no-such-program-anywhere"}), nullptr);
}

}  // namespace
}  // namespace quorv::test
