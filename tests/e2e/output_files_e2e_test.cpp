// Whole output files: a named output is written beside its place under a
// temporary name and put there when the document is complete, so that an
// interrupted run leaves the earlier document and nothing else; a file that
// cannot be written ends the run with a message that names it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

extern char** environ;

namespace quorv {
namespace {

using test::Conversion;
using test::ConversionResult;

// Names in `dir` other than the ones a test wrote itself.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool has_temporary(const std::string& dir, const std::string& output) {
    for (const std::string& name : names_in(dir))
        if (name.rfind("." + output + ".", 0) == 0) return true;
    return false;
}

// Pages of rules only: no font takes part.
test::DviBuilder rule_pages(int pages, const std::string& first_page_special = "") {
    test::DviBuilder dvi;
    dvi.preamble();
    for (int p = 1; p <= pages; ++p) {
        dvi.page(p);
        if (p == 1 && !first_page_special.empty()) dvi.special(first_page_special);
        dvi.down(test::sp_per_inch).right(test::sp_per_inch).put_rule(test::sp_per_inch / 4, test::sp_per_inch / 4);
        dvi.eop();
    }
    dvi.postamble();
    return dvi;
}

// The binary started in `dir` with its own process group, so that the
// command it runs can be ended with it.
struct Started {
    pid_t pid = -1;
};

Started start_quorv(const std::string& dir, const std::vector<std::string>& env,
                    const std::vector<std::string>& args) {
    std::vector<std::string> argv_text = {QUORV_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    Started s;
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0) _exit(127);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    s.pid = pid;
    return s;
}

// Waits up to ten seconds for `ready`.
template <class Ready>
bool wait_for(Ready ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<std::string> base_env(const Conversion& c) {
    const char* path = std::getenv("PATH");
    return {std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"), "ASAN_OPTIONS=detect_leaks=0",
            "HOME=" + c.dir(), "TEXCONFIG=" + c.dir(), "TEXFONTS=" + c.dir(), "TEXPKS=" + c.dir(),
            "TMPDIR=" + c.file("tmp"), "PAPERCONF=/dev/null",
            std::string("QUORVHEADERS=") + QUORV_SOURCE_DIR + "/prologues"};
}

// A signal in the middle of a run (while a figure command runs, the output
// open) removes the temporary output, and the process ends by that signal;
// the document of an earlier run stays, and nothing is left in TMPDIR.
TEST(OutputFilesE2E, ASignalLeavesTheEarlierDocumentAndNoTemporaryFile) {
    struct Case {
        int signal_number;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {SIGTERM, {}}, {SIGINT, {}}, {SIGHUP, {}}, {SIGTERM, {"-z"}}, {SIGINT, {"-z"}},
        {SIGTERM, {"-i", "-S", "1"}},
    };
    for (const Case& c : cases) {
        std::string shown = std::to_string(c.signal_number);
        for (const auto& o : c.options) shown += " " + o;
        SCOPED_TRACE(shown);
        Conversion conversion;
        std::filesystem::create_directory(conversion.file("tmp"));
        // The figure command runs until the signal comes, when the pages are
        // written (the prescan runs it once before, for its font comments).
        conversion.write_dvi(rule_pages(3, "psfile=\"`test -e ran && touch running && sleep 20; touch ran\""));
        const bool separate = !c.options.empty() && c.options[0] == "-i";
        const std::string output = separate ? "out.001" : "out.ps";
        conversion.write(output, "%!PS\n% the document of an earlier run\n");
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", "-o", "out.ps", "doc"});
        Started s = start_quorv(conversion.dir(), base_env(conversion), args);
        ASSERT_GT(s.pid, 0);
        const std::string tmp = conversion.file("tmp");
        const bool hyperlink = !c.options.empty() && c.options[0] == "-z";
        // The figure's command runs: the document is being written (into
        // the temporary files of -z, which no directory lists).
        EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(conversion.file("running")); }));
        if (!hyperlink) {
            EXPECT_TRUE(has_temporary(conversion.dir(), output));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(s.pid, c.signal_number);
        int status = 0;
        waitpid(s.pid, &status, 0);
        kill(-s.pid, SIGKILL);   // the figure's command
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), c.signal_number);
        }
        EXPECT_TRUE(conversion.read(output) == "%!PS\n% the document of an earlier run\n");
        EXPECT_FALSE(has_temporary(conversion.dir(), output));
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
    }
}

// A fatal error after the document was begun still ends it and puts it in
// place: what was written is a whole document, as the message says.
TEST(OutputFilesE2E, AFatalErrorPutsTheClosedDocumentInPlace) {
    Conversion conversion;
    // The second page's back pointer leads to a bop hidden in a special of
    // the first: only the output pass, going backwards, finds it wrong.
    std::string payload(46, '\0');
    payload[0] = '\x8b';
    payload[45] = '\x8c';
    test::DviBuilder dvi;
    dvi.preamble().page(1).special(payload).put_rule(test::sp_per_inch, test::sp_per_inch).eop();
    dvi.page(2).put_rule(test::sp_per_inch, test::sp_per_inch).eop().postamble();
    std::vector<uint8_t> bytes = dvi.bytes();
    const long fake = dvi.page_positions()[0] + 44 + 2;
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(dvi.page_positions()[1] + 40 + i)] = static_cast<uint8_t>(fake >> (24 - 8 * i));
    conversion.write_dvi_bytes(bytes);
    conversion.write("out.ps", "earlier\n");
    ConversionResult r = conversion.run({"-q", "-r", "-o", "out.ps", "doc"});
    EXPECT_NE(r.err.find("! Bad DVI file doc.dvi: bad back pointer"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 1);
    std::string ps = conversion.read("out.ps");
    EXPECT_EQ(ps.rfind("%!PS-Adobe-2.0\n", 0), 0u) << r.err;
    EXPECT_TRUE(ps.ends_with("%%EOF\n"));
    EXPECT_FALSE(has_temporary(conversion.dir(), "out.ps"));
    if (test::ghostscript_available()) {
        test::GhostscriptResult g = test::gs_bbox(conversion.file("out.ps"));
        EXPECT_TRUE(g.ok()) << g.output;
    }
}

// A complete document replaces the earlier one; a new file gets the
// permissions the umask gives, a symbolic link stays and its file is
// replaced, and separate section files are each put in place.
TEST(OutputFilesE2E, CompleteDocumentsArePutInPlace) {
    Conversion conversion;
    conversion.write_dvi(rule_pages(3));
    conversion.write("old.ps", "earlier\n");
    ConversionResult r = conversion.run({"-q", "-o", "old.ps", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(conversion.read("old.ps").rfind("%!PS-Adobe-2.0\n", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(conversion.file("old.ps").c_str(), &st), 0);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    conversion.write("real.ps", "earlier\n");
    std::filesystem::create_symlink("real.ps", conversion.file("link.ps"));
    r = conversion.run({"-q", "-o", "link.ps", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(conversion.file("link.ps")));
    EXPECT_EQ(conversion.read("real.ps").rfind("%!PS-Adobe-2.0\n", 0), 0u);

    r = conversion.run({"-q", "-i", "-S", "1", "-o", "part.ps", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"part.001", "part.002", "part.003"})
        EXPECT_TRUE(conversion.read(name).ends_with("%%EOF\n")) << name;
    for (const char* name : {"old.ps", "real.ps", "link.ps", "part.001", "part.002", "part.003"})
        EXPECT_FALSE(has_temporary(conversion.dir(), name)) << name;
}

// Files that cannot be written end the run with status 1 and a message
// that names them: a full device, section files asked of a device, an
// output directory nobody may write into.
TEST(OutputFilesE2E, UnwritableOutputsEndWithTheirName) {
    Conversion conversion;
    conversion.write_dvi(rule_pages(2));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"-o", "/dev/full"}, "quorv: ! Problems with file writing /dev/full: No space left on device\n"},
        {{"-i", "-o", "/dev/full"}, "quorv: ! can't make separate section files from /dev/full: not a file name\n"},
        {{"-i", "-o", "/dev/stdout"},
         "quorv: ! can't make separate section files from /dev/stdout: not a file name\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-q");
        args.push_back("doc");
        ConversionResult r = conversion.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists("/dev/full001"));
    EXPECT_FALSE(std::filesystem::exists("/dev/stdout001"));
    // Standard output as a document stays as it was.
    ConversionResult r = conversion.run({"-q", "-o", "/dev/stdout", "doc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("%!PS-Adobe-2.0\n", 0), 0u);
}

TEST(OutputFilesE2E, AReadOnlyDirectoryIsNamed) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only directory; RunDriver.WriteFaultsEndWithTheFileNamed injects "
                        "the refusal through the platform layer instead";
    Conversion conversion;
    conversion.write_dvi(rule_pages(1));
    std::filesystem::create_directory(conversion.file("locked"));
    chmod(conversion.file("locked").c_str(), 0555);
    ConversionResult r = conversion.run({"-q", "-o", "locked/out.ps", "doc"});
    chmod(conversion.file("locked").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quorv: ! couldn't open PostScript file locked/out.ps: Permission denied\n"),
              std::string::npos)
        << r.err;
}

// Hyperlink mode writes the document into temporary files first: a full
// file system there ends the run with a message naming the file, and no
// document. Needs a small file system of its own (root may mount one);
// RunDriver.WriteFaultsEndWithTheFileNamed injects the same fault
// through the platform layer wherever this cannot run.
TEST(OutputFilesE2E, AFullTemporaryDirectoryIsNamed) {
    Conversion conversion;
    const std::string tmp = conversion.file("tmp");
    std::filesystem::create_directory(tmp);
    if (mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no small file system can be mounted here; the platform layer's injected fault covers it";
    // Enough pages that the body cannot fit into 64 KB.
    conversion.write_dvi(rule_pages(3000));
    conversion.write("out.ps", "earlier\n");
    conversion.set_env("TMPDIR", tmp);
    ConversionResult r = conversion.run({"-q", "-z", "-o", "out.ps", "doc"});
    std::vector<std::string> left = names_in(tmp);
    umount(tmp.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorv: ! Problems with file writing body.tmp (a temporary file in " + tmp +
                         "): No space left on device\n");
    EXPECT_EQ(conversion.read("out.ps"), "earlier\n");
    EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace quorv
