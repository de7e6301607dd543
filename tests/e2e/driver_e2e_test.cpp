// The converter as a user starts it: usage, exit statuses and the messages of
// malformed command lines.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/measured_run.hpp"

namespace quorv {
namespace {

using test::BinaryRun;

// Runs the binary with `args`; `stdin_from` is a shell fragment that feeds
// its standard input ("< /dev/null" or "printf x |").
BinaryRun run_quorv(const std::vector<std::string>& args, const std::string& stdin_from = "") {
    test::TempDir dir;
    std::string command = "cd " + test::shell_quoted(dir.path()) + " && unset PRINTER; ";
    bool piped = !stdin_from.empty() && stdin_from.back() == '|';
    if (piped) command += stdin_from + " ";
    command += test::shell_quoted(QUORV_BINARY);
    for (const auto& a : args) command += " " + test::shell_quoted(a);
    if (!piped) command += stdin_from.empty() ? " < /dev/null" : " " + stdin_from;
    command += " > " + test::shell_quoted(dir.file("out")) + " 2> " + test::shell_quoted(dir.file("err"));
    int raw = std::system(command.c_str());
    BinaryRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = test::read_file(dir.file("err"));
    r.out = test::read_file(dir.file("out"));
    return r;
}

const char usage_first[] = " a*  Conserve memory, not time      y # Multiply by dvi magnification\n";
const char usage_last[] = "     c = comma-separated dimension pair (e.g., 3.2in,-32.1cm)\n";

TEST(DriverE2E, QuestionMarkPrintsUsageAndSucceeds) {
    BinaryRun r = run_quorv({"-?"});
    EXPECT_EQ(r.status, 0);
    // Once for -?, once more because no file was named.
    EXPECT_EQ(test::count_of(r.err, usage_first), 2u);
    EXPECT_EQ(test::count_of(r.err, usage_last), 2u);
    EXPECT_EQ(r.out, "");
}

TEST(DriverE2E, NoFileNamePrintsUsageWithStatusZero) {
    BinaryRun r = run_quorv({"-q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("     Usage: quorv [options] filename[.dvi]\n"), 0u);
    EXPECT_EQ(test::count_of(r.err, usage_last), 1u);
    EXPECT_EQ(r.err.size() - r.err.rfind(usage_last), sizeof usage_last - 1);
}

TEST(DriverE2E, BannerComesFirstUnlessQuiet) {
    BinaryRun r = run_quorv({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("This is quorv"), 0u);
}

TEST(DriverE2E, MissingFileEndsWithStatusOne) {
    BinaryRun r = run_quorv({"-q", "nosuch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": ! DVI file <nosuch> can't be opened.\n"), std::string::npos);
}

TEST(DriverE2E, FilterRefusesAPipeOnStandardInput) {
    BinaryRun r = run_quorv({"-f", "-q"}, "printf 'not a dvi file' |");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": ! DVI file must not be a pipe.\n"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

TEST(DriverE2E, MalformedOptionsEndWithTheirMessage) {
    struct Case { std::vector<std::string> args; const char* message; };
    const char* bad_option = "! Bad option, not one of acdefhijklmnopqrstxyzABCDEFKMNOPSTUXYZ?";
    const Case cases[] = {
        {{"-bx"}, "! Bad number of page copies option (-b)."},
        {{"-b", "0"}, "! can only print one to a thousand page copies"},
        {{"-c", "x"}, "! Bad number of copies option (-c)."},
        {{"-Cx"}, "! Bad number of collated copies option (-C)."},
        {{"-q", "-dx"}, "! Bad debug option (-d)."},
        {{"-D9"}, "! Bad dpi parameter (-D)."},
        {{"-X", "10001"}, "! Bad dpi parameter (-D)."},
        {{"-Y0"}, "! Bad dpi parameter (-D)."},
        {{"-e", "-1"}, "! Bad maxdrift option (-e)."},
        {{"-lx"}, "! Bad last page option (-l)."},
        {{"-nx"}, "! Bad number of pages option (-n)."},
        {{"-px"}, "! Bad first page option (-p)."},
        {{"-Sx"}, "! Bad section size arg (-S)."},
        {{"-x0.5"}, "! Bad magnification parameter (-x or -y)."},
        {{"-y", "1000001"}, "! Bad magnification parameter (-x or -y)."},
        {{"-"}, bad_option},
        {{"-w"}, bad_option},
        {{"a.dvi", "b.dvi"}, "! Two input file names specified."},
    };
    for (const auto& c : cases) {
        BinaryRun r = run_quorv(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_NE(r.err.find(std::string(": ") + c.message + "\n"), std::string::npos) << c.args[0] << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

// --help and --version answer on standard output and read nothing; any other
// word beginning with "--" still asks for options.
TEST(DriverE2E, HelpAndVersionAnswerOnStandardOutput) {
    struct Case {
        const char* word;
        bool usage;   // standard output holds the usage text, else the version line
    };
    const Case cases[] = {{"--help", true}, {"--version", false}};
    for (const Case& c : cases) {
        // Standard input would give a file name if it were read.
        BinaryRun r = run_quorv({c.word}, "printf 'nosuch\\n' |");
        EXPECT_EQ(r.status, 0) << c.word;
        EXPECT_EQ(r.err, "") << c.word;
        if (c.usage) {
            EXPECT_EQ(r.out.find("This is quorv " QUORV_VERSION), 0u) << r.out;
            EXPECT_EQ(test::count_of(r.out, usage_first), 1u) << r.out;
            EXPECT_EQ(r.out.size() - r.out.rfind(usage_last), sizeof usage_last - 1) << r.out;
        } else {
            EXPECT_EQ(r.out, "quorv " QUORV_VERSION "\n");
        }
    }
    // Options before them still count; the ones after are never read.
    BinaryRun r = run_quorv({"-q", "--version", "-bx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "quorv " QUORV_VERSION "\n");
    for (const char* word : {"--", "--helpme", "--interactive"}) {
        BinaryRun asked = run_quorv({word, "-q"}, "printf '\\n' |");
        EXPECT_EQ(asked.status, 0) << word;
        EXPECT_EQ(test::count_of(asked.out + asked.err, "Options: "), 1u) << word;   // the prompt, wherever it goes
        EXPECT_EQ(test::count_of(asked.err, usage_first), 2u) << word;   // the prompt's, and no file named
    }
}

TEST(DriverE2E, MessagesNameTheProgramWithoutItsDirectory) {
    BinaryRun r = run_quorv({"-q", "nosuch"});
    EXPECT_EQ(r.err, "quorv: ! DVI file <nosuch> can't be opened.\n");
}

TEST(DriverE2E, InteractiveModeAsksUntilAnEmptyLine) {
    BinaryRun r = run_quorv({"--"}, "printf '%s\\n\\n' '-q' |");
    EXPECT_EQ(r.status, 0);
    // Standard output is kept for the document: the questions go with the messages.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(test::count_of(r.err, "Options: "), 2u) << r.err;
}

// Secure mode holds from the first file read: a configuration file beside a
// downloaded document runs no command under -R, nor does the generator
// named by the environment.
TEST(DriverE2E, SecureModeHoldsForEveryConfigurationFile) {
    struct Case { std::vector<std::string> args; bool commands_run; };
    const Case cases[] = {
        {{"-q", "doc"}, true},
        {{"-R", "-q", "doc"}, false},
        {{"-q", "doc", "-R"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        test::Conversion conversion;
        conversion.write_tfm("tst", test::letters_font());
        conversion.write_dvi(test::marked_pages({1}));
        conversion.write("quorv.ini", "E touch made-by-ini\n");
        conversion.write("config.ps", "E touch made-by-config\n");
        conversion.set_env("GLYFEN", "touch made-by-glyfen");
        test::ConversionResult r = conversion.run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* name : {"made-by-ini", "made-by-config", "made-by-glyfen"})
            EXPECT_EQ(std::filesystem::exists(conversion.file(name)), c.commands_run) << name;
        EXPECT_EQ(test::count_of(r.err, "quorv: quorv -R option used, which disables E in config\n"),
                  c.commands_run ? 0u : 2u)
            << r.err;
    }
}

// A line typed in interactive mode is searched for -R before its printer
// file is read.
TEST(DriverE2E, SecureModeHoldsForThePrinterFileOfAnInteractiveLine) {
    test::Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write_dvi(test::marked_pages({1}));
    conversion.write("prn.cfg", "E touch made-by-printer\n");
    conversion.write("answers", "-P prn -R\n\n");
    test::ConversionResult r = conversion.run({"-q", "-M", "--", "doc"}, "answers");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(conversion.file("made-by-printer")));
    EXPECT_NE(r.err.find("quorv: quorv -R option used, which disables E in config\n"), std::string::npos) << r.err;
}

// With the document on standard output, the question about missing fonts
// goes to standard error; with the DVI file on standard input there is no
// answer to read but the terminal's, so the run goes on.
TEST(DriverE2E, QuestionsStayOffTheDocument) {
    test::Conversion conversion;
    conversion.write_tfm("tst", test::letters_font());
    conversion.write_dvi(test::marked_pages({1}));
    // Without a terminal, as a test must run: the question gets no answer.
    const std::string& d = conversion.dir();
    test::MeasuredRun r = test::run_measured(
        d, {"PATH=/usr/bin:/bin", "ASAN_OPTIONS=detect_leaks=1", "HOME=" + d, "TEXCONFIG=" + d, "TEXFONTS=" + d,
            "TEXPKS=" + d, "QUORVHEADERS=" QUORV_SOURCE_DIR "/prologues"},
        {"-q", "-f", "-pj", "j.mf"}, conversion.file("doc.dvi"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("%!PS-Adobe-2.0\n", 0), 0u) << r.out.substr(0, 100);
    EXPECT_TRUE(r.out.ends_with("%%EOF\n"));
    EXPECT_NE(r.err.find("Exit to make missing fonts now (y/n)? "), std::string::npos) << r.err;
    EXPECT_NE(test::read_file(conversion.file("j.mf")).find("{font=tst;"), std::string::npos);
}

}  // namespace
}  // namespace quorv
