// The installed program: `cmake --install` puts the program, its prologues,
// configuration and manual page under the prefix, and the tree still works
// after it was moved elsewhere, with no environment variable to guide it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/capture.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

namespace fs = std::filesystem;
using test::shell_quoted;

void copy_fonts(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) fs::copy_file(entry.path(), to / entry.path().filename());
}

TEST(Install, MovedTreeConvertsWithoutEnvironment) {
#ifdef QUORV_VRENK_ROOT
    GTEST_SKIP() << "built with a fixed data root; the install is not relocatable";
#endif
    test::TempDir tmp;
    const fs::path first = tmp.file("first"), moved = tmp.file("elsewhere/q");
    std::string log;
    ASSERT_EQ(test::run_command(shell_quoted(QUORV_CMAKE) + " --install " + shell_quoted(QUORV_BUILD_DIR) +
                                    " --prefix " + shell_quoted(first.string()) + " 2>&1",
                                &log),
              0)
        << log;
    fs::create_directories(moved.parent_path());
    fs::rename(first, moved);

    // Everything the program needs lies under the prefix.
    const fs::path data = moved / "share/vrenk/data/quorv";
    EXPECT_TRUE(fs::exists(moved / "bin/quorv"));
    EXPECT_TRUE(fs::exists(data / "config.ps"));
    EXPECT_TRUE(fs::exists(moved / "share/man/man1/quorv.1"));
    for (const auto& entry : fs::directory_iterator(QUORV_SOURCE_DIR "/prologues")) {
        std::string ext = entry.path().extension().string();
        if (ext == ".pro" || ext == ".enc") {
            EXPECT_TRUE(fs::exists(data / entry.path().filename())) << entry.path();
        }
    }

    // The example's fonts where the built-in default paths look for them.
    const fs::path examples = QUORV_SOURCE_DIR "/examples";
    copy_fonts(examples / "fonts/tfm", moved / "share/vrenk/tfm");
    copy_fonts(examples / "fonts/pk/dpi600", moved / "share/vrenk/texfonts/pixel.lj/600dpi");
    copy_fonts(examples / "fonts/pk/dpi720", moved / "share/vrenk/texfonts/pixel.lj/720dpi");

    const fs::path work = tmp.file("work");
    fs::create_directories(work);
    fs::copy_file(examples / "text-pages.dvi", work / "text-pages.dvi");
    std::string output;
    // Only what a sanitized build needs to finish: memory is never freed by design.
    int status = test::run_command("cd " + shell_quoted(work.string()) +
                                       " && env -i ASAN_OPTIONS=detect_leaks=1 " +
                                       shell_quoted((moved / "bin/quorv").string()) + " -q text-pages 2>&1",
                                   &output);
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");  // no warning: every font and prologue was found
    std::string ps = test::read_file((work / "text-pages.ps").string());
    // The installed configuration set the resolution of the example's fonts.
    EXPECT_NE(ps.find("\n%QUORVParameters: dpi=600\n"), std::string::npos);
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    test::GhostscriptResult gs = test::gs_bbox((work / "text-pages.ps").string());
    EXPECT_TRUE(gs.ok()) << gs.output;
    ASSERT_EQ(gs.pages.size(), 5u);
    for (const test::Box& page : gs.pages) EXPECT_FALSE(page.empty);
}

}  // namespace
}  // namespace quorv
