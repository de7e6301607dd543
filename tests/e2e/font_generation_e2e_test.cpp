// Missing fonts as a user meets them: the generation command (GLYFEN) runs
// with its substitutions and the font it made is loaded; -M logs the command
// instead, a job file makes the run ask whether to stop; and no font name can
// make the command do anything but run the generator.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bitmap_conversion.hpp"
#include "support/dvi_builder.hpp"
#include "support/ghostscript.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

const test::ArtGlyph made_glyph = {65, {"####", "#..#", "#..#", "####"}, 0, 3, 6};

// A page with one character of each font; each font at 12pt of its 10pt
// design size, so 360 dpi at 300: two half magsteps.
test::DviBuilder page_of(const std::vector<std::string>& fonts) {
    test::DviBuilder dvi;
    const int32_t px = test::units_per_pixel_300;
    const int32_t twelve_point = test::ten_point_units * 6 / 5;
    dvi.preamble("generation", 1000, test::pixel_num, test::pixel_den);
    for (size_t k = 0; k < fonts.size(); ++k)
        dvi.font_def(static_cast<int32_t>(k), fonts[k], twelve_point, test::ten_point_units);
    dvi.page(1);
    for (size_t k = 0; k < fonts.size(); ++k)
        dvi.push().right((100 + 30 * static_cast<int>(k)) * px).down(100 * px).font(static_cast<int32_t>(k)).set_char(65).pop();
    dvi.eop().postamble();
    return dvi;
}

class FontGenerationE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // The generator records its arguments, one per line and a line "--"
        // after each call, and installs the font it was asked for.
        std::string script = "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" -- >> " + test::shell_quoted(ws.file("args.txt")) + "\n"
                             "mkdir -p " + test::shell_quoted(ws.file("pk")) + "/dpi\"$2\"\n"
                             "cp " + test::shell_quoted(ws.file("made.pk")) + " " +
                             test::shell_quoted(ws.file("pk")) + "/dpi\"$2\"/\"$1\".pk\n";
        ws.write("record.sh", script);
        chmod(ws.file("record.sh").c_str(), 0755);
        ws.write("made.pk", test::build_pk(test::art_font({made_glyph})));
        ws.environment["GLYFEN"] = ws.file("record.sh") + " %n %d %b %m";
    }

    // A generator called as the built-in template calls it ("mktexpk
    // --mfmode M --bdpi B --mag X --dpi D NAME"), on PATH: it records its
    // arguments, installs the font and prints the file's name on standard
    // output and a progress line on standard error, as the real one does.
    void install_mktexpk() {
        put_generator_on_path("printf '%s\\n' \"$@\" -- >> " + test::shell_quoted(ws.file("mktexpk-args.txt")) + "\n" +
                              read_dpi +
                              "mkdir -p " + test::shell_quoted(ws.file("pk")) + "/dpi$dpi\n"
                              "cp " + test::shell_quoted(ws.file("made.pk")) + " " +
                              test::shell_quoted(ws.file("pk")) + "/dpi$dpi/\"$1\".pk\n"
                              "echo \"GENERATED ./$1.${dpi}pk\"\n"
                              "echo \"mktexpk: running mf for $1\" >&2\n");
    }

    // The shell lines that leave the --dpi argument in $dpi and the font
    // name in $1.
    const std::string read_dpi = "while [ $# -gt 1 ]; do [ \"$1\" = --dpi ] && dpi=$2; shift; done\n";

    // `script` as the program mktexpk, found first along PATH; the built-in
    // template runs it.
    void put_generator_on_path(const std::string& script) {
        ws.write("bin/mktexpk", "#!/bin/sh\n" + script);
        chmod(ws.file("bin/mktexpk").c_str(), 0755);
        const char* path = std::getenv("PATH");
        ws.environment["PATH"] = ws.file("bin") + ":" + (path ? path : "/usr/bin:/bin");
        ws.environment.erase("GLYFEN");
    }

    void use_fonts(const std::vector<std::string>& fonts) {
        for (const auto& f : fonts) ws.add_tfm(f, test::art_font({made_glyph}));
        ws.write_dvi("page.dvi", page_of(fonts));
    }

    // The recorded calls, each a list of arguments.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> all(1);
        std::string text = test::read_file(ws.file("args.txt"));
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            if (line == "--") all.emplace_back();
            else all.back().push_back(line);
        }
        all.pop_back();
        return all;
    }

    test::BitmapWorkspace ws;
};

TEST_F(FontGenerationE2E, GeneratorRunsWithItsSubstitutionsAndTheFontItMadeIsLoaded) {
    use_fonts({"gfont"});
    ws.config("M ljfour\n");
    test::BitmapRun r = ws.run({"-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    using Args = std::vector<std::string>;
    // The magnification of two half magsteps, and the mode appended as a word.
    EXPECT_EQ(calls(), std::vector<Args>({{"gfont", "360", "300", "1.200000000", "ljfour"}})) << r.err;
    EXPECT_NE(r.err.find("- " + ws.file("record.sh") + " 'gfont' 360 300  1.200000000 'ljfour'\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    std::string document = test::read_file(ws.file("page.ps"));
    EXPECT_NE(document.find("%QUORVBitmapFont: Fa gfont"), std::string::npos);
    EXPECT_NE(document.find("/Fa 1 66 df"), std::string::npos);
}

// Secure mode makes no font, with the environment's command or the built-in
// one, and writes no log: the font is missing as with -M.
TEST_F(FontGenerationE2E, SecureModeMakesNoFont) {
    use_fonts({"gfont"});
    install_mktexpk();
    ws.environment["GLYFEN"] = ws.file("record.sh") + " %n %d %b %m";
    for (const char* with : {"-R", "-M"}) {
        test::BitmapRun r = ws.run({"-R", with, "-o", "page.ps", "page.dvi"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(calls().empty());
        EXPECT_FALSE(std::filesystem::exists(ws.file("mktexpk-args.txt")));
        EXPECT_FALSE(std::filesystem::exists(ws.file("missfont.log")));
        EXPECT_EQ(test::read_file(ws.file("page.ps")).find("%QUORVBitmapFont: Fa gfont"), std::string::npos);
    }
}

// The generator prints the name of the font file it made on its standard
// output: that line goes to standard error when the document is on standard
// output, and is dropped when quiet; the document renders either way.
TEST_F(FontGenerationE2E, GeneratorOutputNeverReachesTheDocument) {
    use_fonts({"gfont"});
    install_mktexpk();
    ws.config("M ljfour\n");
    struct Case {
        std::vector<std::string> args;
        bool document_on_stdout;
        const char* generated_on;   // "out", "err" or "" (nowhere)
    };
    const Case cases[] = {
        {{"-o", "-", "page.dvi"}, true, "err"},
        {{"-f", "page.dvi"}, true, "err"},
        {{"-q", "-o", "-", "page.dvi"}, true, ""},
        {{"-o", "page.ps", "page.dvi"}, false, "out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::filesystem::remove(ws.file("page.ps"));
        std::filesystem::remove_all(ws.file("pk/dpi360"));
        test::BitmapRun r = ws.run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string document = c.document_on_stdout ? r.out : test::read_file(ws.file("page.ps"));
        EXPECT_EQ(document.rfind("%!PS", 0), 0u) << document.substr(0, 200);
        EXPECT_EQ(document.find("GENERATED"), std::string::npos);
        EXPECT_NE(document.find("%QUORVBitmapFont: Fa gfont"), std::string::npos);
        EXPECT_EQ(r.out.find("GENERATED ./gfont.360pk\n") != std::string::npos, std::string(c.generated_on) == "out");
        EXPECT_EQ(r.err.find("GENERATED ./gfont.360pk\n") != std::string::npos, std::string(c.generated_on) == "err");
        EXPECT_NE(r.err.find("mktexpk: running mf for gfont"), std::string::npos) << r.err;
        EXPECT_NE(test::read_file(ws.file("mktexpk-args.txt")).find("--mfmode\nljfour\n"), std::string::npos);
        if (c.document_on_stdout) {
            ws.write("out.ps", document);
            test::GhostscriptResult gs = test::gs_bbox(ws.file("out.ps"));
            EXPECT_TRUE(gs.ok()) << gs.output;
        }
    }
}

// A generator that puts the font into a directory it makes below a PK tree
// ("//"): the search after it sees the new directory.
TEST_F(FontGenerationE2E, FontMadeInANewDirectoryBelowAPkTreeIsFound) {
    use_fonts({"gfont"});
    std::filesystem::create_directories(ws.file("tree/other"));
    ws.pk_path = ws.file("tree") + "//";
    put_generator_on_path(read_dpi + "mkdir -p " + test::shell_quoted(ws.file("tree/ljfour/public/cm")) + "\n"
                          "cp " + test::shell_quoted(ws.file("made.pk")) + " " +
                          test::shell_quoted(ws.file("tree/ljfour/public/cm")) + "/\"$1.${dpi}pk\"\n");
    test::BitmapRun r = ws.run({"-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_NE(test::read_file(ws.file("page.ps")).find("/Fa 1 66 df"), std::string::npos) << r.err;
}

// A generator that puts the font outside the PK path, into a tree whose
// file-name database does not list it yet, and prints the file's name: the
// font is loaded from there.
TEST_F(FontGenerationE2E, FontIsFoundWhereTheGeneratorSaysItPutIt) {
    use_fonts({"gfont"});
    std::filesystem::create_directories(ws.file("tree/fonts/pk/ljfour/public/cm/dpi600"));
    test::write_file(ws.file("tree/ls-R"), "% ls-R\n./fonts/pk/ljfour/public/cm/dpi600:\n");
    ws.pk_path = ws.file("tree/fonts/pk") + "//dpi%d/%f.%p";
    put_generator_on_path(read_dpi + "mkdir -p " + test::shell_quoted(ws.file("cache/pk")) + "\n"
                          "cp " + test::shell_quoted(ws.file("made.pk")) + " " +
                          test::shell_quoted(ws.file("cache/pk")) + "/\"$1.${dpi}pk\"\n"
                          "echo 'mktexpk: made it' >&2\n"
                          "echo " + test::shell_quoted(ws.file("cache/pk")) + "/\"$1.${dpi}pk\"\n");
    test::BitmapRun r = ws.run({"-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(ws.file("cache/pk/gfont.360pk") + "\n"), std::string::npos) << r.out;  // shown as printed
    EXPECT_NE(test::read_file(ws.file("page.ps")).find("/Fa 1 66 df"), std::string::npos) << r.err;
}

// Without a generator nothing is started and no command is shown: each
// font's one warning names the generator, and the summary ends the run.
TEST_F(FontGenerationE2E, MissingGeneratorIsNamedInEachFontsWarning) {
    use_fonts({"gfont", "hfont"});
    ws.environment.erase("GLYFEN");
    ws.environment["PATH"] = ws.file("no-programs-here");
    test::BitmapRun r = ws.run({"-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("- mktexpk"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not found\n"), std::string::npos) << r.err;   // nor the shell's complaint
    for (const char* font : {"gfont", "hfont"}) {
        EXPECT_EQ(test::count_of(r.err, "quorv: font " + std::string(font) +
                                            " at 360 dpi not found (no PK file, generator mktexpk not found); its "
                                            "characters are left blank\n"),
                  1u)
            << r.err;
    }
    EXPECT_NE(r.err.find("quorv: 2 fonts were missing, 2 characters left blank: gfont at 360 dpi, hfont at 360 dpi\n"),
              std::string::npos)
        << r.err;
}

TEST_F(FontGenerationE2E, WithoutGenerationTheCommandsGoToTheMissingFontLog) {
    use_fonts({"gfont", "hfont"});
    test::BitmapRun r = ws.run({"-M", "-o", "page.ps", "page.dvi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(test::count_of(r.err, "Appending font creation commands to missfont.log\n"), 1u) << r.err;
    EXPECT_EQ(test::read_file(ws.file("missfont.log")),
              ws.file("record.sh") + " 'gfont' 360 300  1.200000000\n" + ws.file("record.sh") +
                  " 'hfont' 360 300  1.200000000\n");
    EXPECT_NE(r.err.find("quorv: font hfont at 360 dpi not found (no PK file, font generation is off); its "
                         "characters are left blank\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(test::read_file(ws.file("page.ps")).find("%%EOF"), std::string::npos);
}

struct JobAnswer {
    const char* answer;
    int status;
    bool document_written;
};

TEST_F(FontGenerationE2E, JobFileMakesTheRunAskWhetherToStop) {
    use_fonts({"gfont", "hfont"});
    const JobAnswer answers[] = {{"y\n", 8, false}, {"Yes\n", 8, false}, {"n\n", 0, true}, {"", 0, true}};
    for (const JobAnswer& a : answers) {
        SCOPED_TRACE(a.answer);
        std::filesystem::remove(ws.file("page.ps"));
        std::filesystem::remove(ws.file("fonts.job"));
        test::BitmapRun r = ws.run({"-pj", "fonts.job", "-o", "page.ps", "page.dvi"}, a.answer);
        EXPECT_EQ(r.status, a.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Exit to make missing fonts now (y/n)? "), std::string::npos) << r.err;
        EXPECT_TRUE(calls().empty());
        EXPECT_EQ(test::read_file(ws.file("fonts.job")),
                  "input[morlak];\n{\ndriver=quorv;\nmode=default[300];\noutput=pk[" + ws.file("pk/dpi@Rr/@f.pk") +
                      "];\n{font=gfont; mag=1.200000;}\n{font=hfont; mag=1.200000;}\n}\n");
        EXPECT_NE(r.err.find("Appending {font=gfont; mag=1.200000;} to fonts.job\n"), std::string::npos) << r.err;
        std::string document = test::read_file(ws.file("page.ps"));
        if (a.document_written) EXPECT_NE(document.find("%%EOF"), std::string::npos);
        else EXPECT_TRUE(document.empty());
    }
}

// Font names come from the document: whatever they hold, the generator gets
// each as one argument and nothing else runs.
TEST_F(FontGenerationE2E, FontNamesCannotRunCommands) {
    const std::vector<std::string> names = {"x;touch pwned", "$(touch pwned)", "`touch pwned`", "a'b|touch pwned",
                                            "x\" && touch pwned && \""};
    use_fonts(names);
    for (bool log : {false, true}) {
        SCOPED_TRACE(log ? "missfont.log" : "generator");
        std::filesystem::remove(ws.file("args.txt"));
        std::filesystem::remove_all(ws.file("pk/dpi360"));
        std::vector<std::string> args = {"-o", "page.ps", "page.dvi"};
        if (log) args.insert(args.begin(), "-M");
        test::BitmapRun r = ws.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(ws.file("pwned"))) << r.err;
        if (log) continue;
        std::vector<std::vector<std::string>> recorded = calls();
        ASSERT_EQ(recorded.size(), names.size()) << r.err;
        for (size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(recorded[k], std::vector<std::string>({names[k], "360", "300", "1.200000000"}));
        }
    }
}

}  // namespace
}  // namespace quorv
