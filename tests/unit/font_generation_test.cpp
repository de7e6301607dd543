#include "fonts/font_generation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

// Each test runs in a fresh current directory (where "missfont.log" goes),
// with GLYFEN unset unless it sets it.
class FontGenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.output_name = "doc.ps";  // most runs write a file
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        if (const char* p = std::getenv("PATH")) saved_path_ = p;
        unsetenv("GLYFEN");
    }
    void TearDown() override {
        reset_run_state();  // closes the log and job files before their directory goes
        // The directory is left before dir_ is destroyed, which happens after TearDown. PATH and
        // GLYFEN belong to the whole process and would otherwise leak into later tests.
        std::filesystem::current_path(saved_cwd_);
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("GLYFEN");
    }
    // A script that writes its argument count and each argument in brackets
    // into `record`.
    std::string recorder(const std::string& name, const std::string& record) {
        std::string path = dir_.file(name);
        // The first printf truncates the record and the loop appends, so the file shows the latest
        // run only. A single argument "a b" gives "1" and "[a b]", which tells it from two words.
        test::write_file(path, "#!/bin/sh\nprintf '%s\\n' \"$#\" > '" + record +
                                   "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record + "'; done\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    test::TempDir dir_;
    std::filesystem::path saved_cwd_;
    std::string saved_path_;
};

TEST(MagstepDpi, HalfMagstepsAtABase) {
    struct Case { int n, base, dpi; };
    // The result is base * 1.2^(n/2), rounded to nearest: n = 3 gives 394.4 and so 394, n = -1
    // gives 273.9 and so 274.
    const Case cases[] = {
        {0, 300, 300}, {1, 300, 329}, {2, 300, 360}, {3, 300, 394}, {4, 300, 432}, {-1, 300, 274},
        {-2, 300, 250}, {8, 300, 622}, {9, 300, 681}, {-8, 300, 145}, {16, 300, 1290}, {2, 600, 720},
        {1, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(magstep_dpi(c.n, c.base), c.dpi) << c.n << " at " << c.base;
}

TEST(MagnificationText, HalfMagstepPowersElseTheRatio) {
    struct Case { int dpi, base; const char* text; };
    // A resolution that is a half magstep gets the exact power: 329 gives the square root of 1.2,
    // not 329 / 300 = 1.0967. 301 is no step and gives the plain ratio. The text is padded to 12
    // characters, hence the leading blank.
    const Case cases[] = {
        {360, 300, " 1.200000000"}, {329, 300, " 1.095445115"}, {250, 300, " 0.833333333"},
        {274, 300, " 0.912870929"}, {300, 300, " 1.000000000"}, {301, 300, " 1.003333333"},
        {432, 300, " 1.440000000"}, {600, 300, " 2.000000000"}, {3000, 300, "10.000000000"},
        {120, 300, " 0.400000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(magnification_text(c.dpi, c.base), c.text) << c.dpi;
}

TEST(ShellQuote, OneWordForTheShell) {
    EXPECT_EQ(shell_quote("cmr10"), "'cmr10'");
    // An empty word must still count as an argument. In the next case the quote closes the string,
    // adds an escaped quote and opens the string again.
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

// The commands built, with generation off so that nothing runs.
TEST_F(FontGenerationTest, TemplateSubstitutions) {
    // `output` is the output name after the run chose it: empty for -f and -o -.
    // The command never redirects its output: the run reads it (the name of
    // the file made) and shows it away from a document on standard output.
    struct Case { const char* templ; const char* mode; bool filter; const char* output; bool quiet; const char* command; };
    const Case cases[] = {
        {"gen %n %d %b %m", nullptr, false, "doc.ps", false, "gen 'cmr10' 360 300  1.200000000"},
        {"gen %N %D %B %M", nullptr, false, "doc.ps", false, "gen 'cmr10' 360 300  1.200000000"},
        {"gen %n %o", nullptr, false, "doc.ps", false, "gen 'cmr10' 'default'"},
        {"gen %n %O", "ljfour", false, "doc.ps", false, "gen 'cmr10' 'ljfour'"},
        {"gen %n", "ljfour", false, "doc.ps", false, "gen 'cmr10' 'ljfour'"},
        {"gen %x%%y 100%", nullptr, false, "doc.ps", false, "gen x%y 100"},
        {"gen %n", nullptr, true, "", false, "gen 'cmr10'"},
        {"gen %n", "cx", true, "", true, "gen 'cmr10' 'cx'"},
        {"gen %n", nullptr, false, "", false, "gen 'cmr10'"},            // -o -
        {"gen %n", nullptr, false, "", true, "gen 'cmr10'"},
        {"gen %n", nullptr, false, "!lpr", false, "gen 'cmr10'"},             // a pipe is not our standard output
        // The built-in template, as when GLYFEN is not set.
        {nullptr, "ljfour", false, "doc.ps", false,
         "mktexpk --mfmode 'ljfour' --bdpi 300 --mag  1.200000000 --dpi 360 'cmr10'"},
        {nullptr, nullptr, false, "", false,
         "mktexpk --mfmode 'default' --bdpi 300 --mag  1.200000000 --dpi 360 'cmr10'"},
    };
    for (const auto& c : cases) {
        reset_font_generation();
        if (c.templ) setenv("GLYFEN", c.templ, 1);
        else unsetenv("GLYFEN");
        settings.mf_mode = c.mode;
        settings.filter = c.filter;
        settings.output_name = c.output;
        settings.quiet = c.quiet;
        settings.no_font_generation = true;
        test::CapturedDiag diagnostics;
        make_font("cmr10", 360, 300);
        EXPECT_STREQ(font_command(), c.command) << c.templ;
        std::string shown = c.quiet ? "" : std::string("quorv: - ") + c.command + "\n";
        EXPECT_EQ(diagnostics.text().substr(0, shown.size()), shown) << c.templ;
        EXPECT_EQ(diagnostics.text().find("- ") != std::string::npos, !c.quiet) << c.templ;
    }
}

TEST_F(FontGenerationTest, RunsTheCommandFromGlyfenWithItsArguments) {
    std::string script = recorder("record", dir_.file("args"));
    setenv("GLYFEN", (script + " %n %d %b %m").c_str(), 1);
    settings.mf_mode = "ljfour";
    test::CapturedDiag diagnostics;
    make_font("cmr10", 360, 300);
    EXPECT_EQ(test::read_file(dir_.file("args")), "5\n[cmr10]\n[360]\n[300]\n[1.200000000]\n[ljfour]\n");
    EXPECT_EQ(diagnostics.text(), "quorv: - " + script + " 'cmr10' 360 300  1.200000000 'ljfour'\n");

    // The template is taken once per run.
    setenv("GLYFEN", "false %n", 1);
    make_font("cmr12", 329, 300);
    EXPECT_EQ(test::read_file(dir_.file("args")), "5\n[cmr12]\n[329]\n[300]\n[1.095445115]\n[ljfour]\n");
}

// Secure mode makes no font: GLYFEN is ignored, the built-in generator is
// not started either, and neither the log (-M) nor a job file is written.
TEST_F(FontGenerationTest, SecureModeIgnoresGlyfenAndMakesNoFont) {
    recorder("mktexpk", dir_.file("builtin"));
    std::string other = recorder("other", dir_.file("other-args"));
    setenv("PATH", (dir_.path() + ":" + saved_path_).c_str(), 1);
    setenv("GLYFEN", (other + " %n").c_str(), 1);
    settings.secure = true;
    settings.quiet = true;
    for (int variant = 0; variant < 3; ++variant) {
        settings.no_font_generation = variant == 1;
        settings.job_file_name = variant == 2 ? pool_string(dir_.file("fonts.job").c_str()) : nullptr;
        make_font("cmr10", 301, 300);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.file("builtin")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("other-args")));
    EXPECT_FALSE(std::filesystem::exists("missfont.log"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("fonts.job")));
    EXPECT_FALSE(job_file_open());
    EXPECT_STREQ(font_command(), "mktexpk --mfmode 'default' --bdpi 300 --mag  1.003333333 --dpi 301 'cmr10'");
}

// A generator that is not there is not started, nor shown as if it ran; the
// missing font's own warning names it (the outcome).
TEST_F(FontGenerationTest, MissingGeneratorIsNotStartedAndIsNamedInTheOutcome) {
    test::TempDir empty;
    setenv("PATH", empty.path().c_str(), 1);
    struct Case { const char* templ; const char* outcome; };
    const Case cases[] = {
        {nullptr, "generator mktexpk not found"},
        {"/no/such/gen %n", "generator /no/such/gen not found"},
        {"nosuchgen-q %n", "generator nosuchgen-q not found"},
    };
    for (const Case& c : cases) {
        for (bool quiet : {true, false}) {
            reset_font_generation();
            if (c.templ) setenv("GLYFEN", c.templ, 1);
            else unsetenv("GLYFEN");
            settings.quiet = quiet;
            test::CapturedDiag diagnostics;
            make_font("cmr10", 300, 300);
            make_font("cmbx10", 300, 300);
            EXPECT_EQ(diagnostics.text(), "") << (c.templ ? c.templ : "built-in");
            EXPECT_STREQ(generation_outcome(), c.outcome);
        }
    }
    settings.quiet = true;
    // A first word the shell reads as syntax is left to the shell.
    reset_font_generation();
    setenv("PATH", saved_path_.c_str(), 1);
    setenv("GLYFEN", ("X=1 touch " + dir_.file("made-%n")).c_str(), 1);
    test::CapturedDiag diagnostics;
    make_font("cmr10", 300, 300);
    EXPECT_EQ(diagnostics.text(), "");
    EXPECT_TRUE(std::filesystem::exists(dir_.file("made-cmr10")));
}

// Names from a document may hold any character; the command must still run
// the generator, once, with the name as one argument, and nothing else.
TEST_F(FontGenerationTest, ShellCharactersInTheNameRunNothingElse) {
    std::string script = recorder("record", dir_.file("args"));
    setenv("GLYFEN", (script + " %n %o").c_str(), 1);
    settings.quiet = true;
    // "%n%d" checks that an inserted name is not substituted again, "*" that it is not expanded to
    // file names, and the line break that it does not end the command.
    const char* names[] = {
        "a; touch pwned", "$(touch pwned)", "`touch pwned`", "it's", "a b  c", "'; touch pwned; '",
        "\"; touch pwned; \"", "x\ntouch pwned", "&& touch pwned |", "*", "a\\'b", "%n%d", ">pwned",
    };
    const char* modes[] = {"ljfour", "lj; touch pwned", "'$(touch pwned)'"};
    for (const char* mode : modes) {
        for (const char* name : names) {
            settings.mf_mode = mode;
            // Without this, a command that failed to run could pass on the record of the one
            // before.
            std::filesystem::remove(dir_.file("args"));
            make_font(name, 300, 300);
            EXPECT_EQ(test::read_file(dir_.file("args")),
                      "2\n[" + std::string(name) + "]\n[" + mode + "]\n") << name << " / " << mode;
            EXPECT_FALSE(std::filesystem::exists(dir_.file("pwned"))) << name << " / " << mode;
        }
    }
}

TEST_F(FontGenerationTest, JobFileGetsTheHeaderOnceAndALinePerFont) {
    settings.job_file_name = pool_string(dir_.file("fonts.mfj").c_str());
    settings.mf_mode = "ljfour";
    paths.pkpath = "\\fonts\\%m\\%ddpi\\%f.%p;\\other\\%f";
    test::CapturedDiag diagnostics;
    EXPECT_FALSE(job_file_open());
    make_font("cmr10", 360, 300);
    make_font("cmbx10", 300, 300);
    EXPECT_TRUE(job_file_open());
    close_job_file();
    EXPECT_FALSE(job_file_open());
    EXPECT_EQ(test::read_file(dir_.file("fonts.mfj")),
              "input[morlak];\n{\ndriver=quorv;\nmode=ljfour[300];\noutput=pk[\\fonts\\ljfour\\@Rrdpi\\@f.pk];\n"
              "{font=cmr10; mag=1.200000;}\n{font=cmbx10; mag=1.000000;}\n}\n");
    std::string job = settings.job_file_name;
    EXPECT_EQ(diagnostics.text(), "quorv: Appending {font=cmr10; mag=1.200000;} to " + job +
                                      "\nquorv: Appending {font=cmbx10; mag=1.000000;} to " + job + "\n");
}

TEST_F(FontGenerationTest, JobFileOutputPatternAndModeLine) {
    struct Case { const char* pkpath; const char* mode; int vres; const char* header; const char* warning; };
    const std::string long_path = std::string(130, 'a');
    const Case cases[] = {
        {"%b\\%%\\%m\\%x;z", nullptr, 300, "mode=default[300];\noutput=pk[300\\%\\default\\%x];\n",
         "quorv: Unknown option %x in pk path\n"},
        {"\\pk\\%f", "cx", 600, "mode=cx[300 600];\noutput=pk[\\pk\\@f];\n", ""},
        {long_path.c_str(), "cx", 300, "mode=cx[300];\noutput=pk[", ""},
        {"", "cx", 300, "mode=cx[300];\noutput=pk[];\n", ""},
    };
    for (const auto& c : cases) {
        reset_font_generation();
        std::filesystem::remove(dir_.file("job"));
        settings.job_file_name = pool_string(dir_.file("job").c_str());
        settings.mf_mode = c.mode;
        settings.vres = c.vres;
        paths.pkpath = c.pkpath;
        test::CapturedDiag diagnostics;
        make_font("cmr10", 300, 300);
        close_job_file();
        std::string text = test::read_file(dir_.file("job"));
        std::string expected = std::string("input[morlak];\n{\ndriver=quorv;\n") + c.header;
        EXPECT_EQ(text.substr(0, expected.size()), expected) << c.pkpath;
        EXPECT_EQ(diagnostics.text().substr(0, std::strlen(c.warning)), c.warning) << c.pkpath;
        if (c.pkpath == long_path.c_str()) {
            EXPECT_NE(text.find("output=pk[" + std::string(126, 'a') + "];\n"), std::string::npos);
        }
    }
}

TEST_F(FontGenerationTest, JobFileThatCannotBeOpenedIsRetried) {
    settings.job_file_name = pool_string(dir_.file("sub/job").c_str());
    test::CapturedDiag diagnostics;
    // The directory does not exist yet, so the open fails. This font is dropped, not queued, and
    // the next one tries the open again and writes the file.
    make_font("cmr10", 300, 300);
    EXPECT_FALSE(job_file_open());
    std::filesystem::create_directory(dir_.file("sub"));
    make_font("cmr12", 300, 300);
    EXPECT_TRUE(job_file_open());
    close_job_file();
    std::string text = test::read_file(dir_.file("sub/job"));
    EXPECT_EQ(text.find("cmr10"), std::string::npos);
    EXPECT_NE(text.find("{font=cmr12; mag=1.000000;}\n}\n"), std::string::npos);
}

TEST_F(FontGenerationTest, MissfontLogWithItsNoticeOnce) {
    setenv("GLYFEN", "touch made-%n", 1);
    settings.no_font_generation = true;
    settings.job_file_name = "ignored.mfj";  // -M wins over the job file
    test::CapturedDiag diagnostics;
    make_font("cmr10", 300, 300);
    make_font("cmr12", 329, 300);
    EXPECT_EQ(test::read_file(dir_.file("missfont.log")), "touch made-'cmr10'\ntouch made-'cmr12'\n");
    EXPECT_EQ(diagnostics.text(), "quorv: Appending font creation commands to missfont.log\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("made-cmr10")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("ignored.mfj")));
    EXPECT_FALSE(job_file_open());

    // A later run appends to the same log.
    reset_font_generation();
    settings.job_file_name = nullptr;
    settings.quiet = true;
    make_font("cmr17", 300, 300);
    EXPECT_EQ(test::read_file(dir_.file("missfont.log")),
              "touch made-'cmr10'\ntouch made-'cmr12'\ntouch made-'cmr17'\n");
}

TEST_F(FontGenerationTest, LoggedCommandRunsLaterAsIntended) {
    setenv("GLYFEN", "touch made-%n", 1);
    settings.no_font_generation = true;
    settings.quiet = true;
    test::CapturedDiag diagnostics;
    make_font("x; touch pwned", 300, 300);
    EXPECT_EQ(test::read_file(dir_.file("missfont.log")), "touch made-'x; touch pwned'\n");
    // The quotes are logged with the command, so the shell sees one file name containing a
    // semicolon, not a second command.
    EXPECT_EQ(std::system("sh ./missfont.log"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("made-x; touch pwned")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("pwned")));
}

}  // namespace
}  // namespace quorv
