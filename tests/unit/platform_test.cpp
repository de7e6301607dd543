#include "platform/platform.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "support/capture.hpp"

namespace quorv::test {
namespace {

TEST(Platform, OnlySlashSeparatesDirectories) {
    EXPECT_STREQ(platform::last_separator("a\\b/c\\d"), "/c\\d");
    EXPECT_EQ(platform::last_separator("c:x"), nullptr);
    EXPECT_EQ(platform::last_separator("a\\b"), nullptr);
    EXPECT_TRUE(platform::is_absolute("/x"));
    EXPECT_FALSE(platform::is_absolute("\\x"));
    // A backslash is a character of the file's own name.
    TempDir t;
    std::FILE* f = platform::open_file(t.file("out\\put.ps").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists(t.file("out\\put.ps")));
    EXPECT_FALSE(std::filesystem::exists(t.file("out")));
}

TEST(Platform, DirectoryListingSortedWithItsKinds) {
    TempDir t;
    for (const char* d : {"zeta", "Alpha", "beta"}) std::filesystem::create_directory(t.file(d));
    write_file(t.file("file"), "x");
    std::vector<std::string> names, directories;
    for (const platform::DirectoryEntry& e : platform::list_directory(t.path().c_str())) {
        names.push_back(e.name);
        if (e.is_directory) directories.push_back(e.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "file", "zeta"}));
    EXPECT_EQ(directories, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    std::string with_slash = t.path() + "/";
    EXPECT_EQ(platform::list_directory(with_slash.c_str()).size(), 4u);
    EXPECT_TRUE(platform::list_directory(t.file("none").c_str()).empty());
}

TEST(Platform, DirectoryIdentityFollowsLinks) {
    TempDir t;
    std::filesystem::create_directory(t.file("real"));
    std::filesystem::create_directory_symlink(t.file("real"), t.file("link"));
    EXPECT_EQ(platform::directory_identity(t.file("real").c_str()),
              platform::directory_identity((t.path() + "/link/").c_str()));
    EXPECT_NE(platform::directory_identity(t.file("real").c_str()), platform::directory_identity(t.path().c_str()));
}

TEST(Platform, ReadableFilesOnly) {
    TempDir t;
    write_file(t.file("f"), "x");
    EXPECT_TRUE(platform::readable_file(t.file("f").c_str()));
    EXPECT_FALSE(platform::readable_file(t.path().c_str()));
    // On Linux fopen with "r" succeeds on a directory and only reading fails, so open_file has to
    // refuse it itself.
    EXPECT_EQ(platform::open_file(t.path().c_str(), "r"), nullptr);
}

// Reading waits on nothing: a named pipe or a device is refused at once,
// with the reason a message can give.
TEST(Platform, PipesAndDevicesAreNotOpenedAsFiles) {
    TempDir t;
    ASSERT_EQ(mkfifo(t.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(t.file("dir"));
    struct Case { std::string name; const char* reason; };
    const Case cases[] = {
        {t.file("fifo"), "Is a named pipe, not a file"},
        {"/dev/null", "Is a device, not a file"},
        {t.file("dir"), "Is a directory"},
        {t.file("none"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::open_file(c.name.c_str(), "rb"), nullptr) << c.name;
        EXPECT_STREQ(platform::open_error(), c.reason) << c.name;
    }
    bool pipe_or_device = false;
    EXPECT_FALSE(platform::readable_file(t.file("fifo").c_str(), &pipe_or_device));
    EXPECT_TRUE(pipe_or_device);
    EXPECT_FALSE(platform::readable_file("/dev/null", &pipe_or_device));
    EXPECT_TRUE(pipe_or_device);
    EXPECT_FALSE(platform::readable_file(t.file("dir").c_str(), &pipe_or_device));
    EXPECT_FALSE(pipe_or_device);
    // The DVI file may be read from a device; a directory still is none.
    std::FILE* f = platform::open_any_input("/dev/null");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(platform::is_stream_unseekable(f));
    std::fclose(f);
    EXPECT_EQ(platform::open_any_input(t.file("dir").c_str()), nullptr);
    EXPECT_STREQ(platform::open_error(), "Is a directory");
}

TEST(Platform, InputPipeTakesArgumentsLiterally) {
    // A shell would run the substitution, split at the semicolon and stumble over the unpaired
    // quotes. The text comes back unchanged only if no shell interprets it.
    std::FILE* f = platform::open_input_pipe({"printf", "%s", "$(echo no); `x` 'q\""});
    ASSERT_NE(f, nullptr);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    EXPECT_EQ(std::string(buf, n), "$(echo no); `x` 'q\"");
    EXPECT_EQ(platform::close_input_pipe(f), 0);
    // A program that cannot be started shows up as null from the open call, not later as a status
    // from closing.
    EXPECT_EQ(platform::open_input_pipe({"quorv-no-such-program-anywhere"}), nullptr);
}

TEST(Platform, SourceDateEpochFixesTheTimeInUtc) {
    // If the zone were applied, 1700000000 would read 07:13:20 on Nov 15 instead of 22:13:20 on
    // Nov 14.
    ScopedEnv zone("TZ", "JST-9");   // nine hours east: UTC must not follow it
    tzset();
    struct Case { const char* epoch; const char* text; };
    const Case cases[] = {
        {"1700000000", "Tue Nov 14 22:13:20 2023"},
        {"0", "Thu Jan  1 00:00:00 1970"},
        {"253402300799", "Fri Dec 31 23:59:59 9999"},
    };
    // The text is 24 characters plus the terminating zero. A five-digit year would overflow it,
    // which is why 253402300799, the last second of 9999, is the largest value taken.
    char text[25];
    for (const Case& c : cases) {
        ScopedEnv epoch("SOURCE_DATE_EPOCH", c.epoch);
        platform::local_time_text(text);
        EXPECT_STREQ(text, c.text) << c.epoch;
    }
    // Anything but a plain number in range is not taken: the clock's time is.
    for (const char* bad : {"", "abc", "-5", "12x", " 12", "253402300800", "99999999999999999999999"}) {
        ScopedEnv epoch("SOURCE_DATE_EPOCH", bad);
        platform::local_time_text(text);
        // The year starts at offset 20. It alone is compared, because the clock may tick between
        // the two readings.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        EXPECT_EQ(std::string(text).substr(20), std::to_string(local.tm_year + 1900)) << bad << ": " << text;
    }
    tzset();
}

TEST(Platform, ProgramsAreFoundLikeTheShellFindsThem) {
    TempDir dir;
    write_file(dir.file("tool"), "#!/bin/sh\n");
    chmod(dir.file("tool").c_str(), 0755);
    write_file(dir.file("plain"), "not executable");
    // Directories normally carry execute permission too, so testing that bit alone would accept
    // this one.
    std::filesystem::create_directory(dir.file("adir"));
    // The search has to pass a missing directory and an empty element before it reaches the one
    // holding the tool.
    ScopedEnv path("PATH", ("/nowhere::" + dir.path()).c_str());
    EXPECT_TRUE(platform::program_exists("tool"));
    EXPECT_FALSE(platform::program_exists("plain"));
    EXPECT_FALSE(platform::program_exists("adir"));
    EXPECT_FALSE(platform::program_exists("quorv-no-such-program-anywhere"));
    EXPECT_TRUE(platform::program_exists("/bin/sh"));          // a name with a '/' as it stands
    EXPECT_FALSE(platform::program_exists((dir.path() + "/plain").c_str()));
    // An empty element of PATH is the current directory.
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ScopedEnv only_current("PATH", "/nowhere:");
    EXPECT_TRUE(platform::program_exists("tool"));
    std::filesystem::current_path(saved);
}

TEST(Platform, ExecutableDirectoryIsThisProgramsDirectory) {
    EXPECT_EQ(platform::executable_directory(),
              std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

// Blocks of every size class (heap, whole huge pages, a short and a long
// last part) hold every byte written to them, apart from each other.
TEST(Platform, LargeBlocksHoldTheirWholeSize) {
    // The sizes sit on both sides of 1 MiB and just past 2 MiB: 1048575, 1048576 and 2097153 among
    // them.
    const size_t sizes[] = {1, 4096, (1u << 20) - 1, 1u << 20, (1u << 21) + 1, 2211841, (3u << 20) + 12345,
                            4u << 20};
    std::vector<std::pair<uint8_t*, size_t>> blocks;
    for (size_t size : sizes) {
        auto* block = static_cast<uint8_t*>(platform::allocate_block(size));
        ASSERT_NE(block, nullptr) << size;
        // Adding the size shifts the pattern between blocks: the first byte is 1 for size 1 and
        // 255 for size 1048575. Nothing is released until everything is filled, so overlapping
        // blocks would spoil each other's bytes.
        for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(i * 7 + size);
        blocks.emplace_back(block, size);
    }
    for (auto [block, size] : blocks) {
        // Counting mismatches gives one failure per block instead of millions.
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i) wrong += block[i] != static_cast<uint8_t>(i * 7 + size);
        EXPECT_EQ(wrong, 0u) << size;
        platform::release_block(block, size);
    }
}

}  // namespace
}  // namespace quorv::test
