#include "driver/options.hpp"

#include <gtest/gtest.h>

#include "config/search_paths.hpp"

#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

// The pointers lead into the strings of args, so the list is usable only while args lives
// unchanged. No null pointer ends it, unlike the argv of main, so its size has to go along as the
// count.
std::vector<const char*> words_of(const std::vector<std::string>& args) {
    std::vector<const char*> words{"quorv"};
    for (const auto& a : args) words.push_back(a.c_str());
    return words;
}

// Parses the words as the command line (words[0] is the program's name).
void parse(const std::vector<std::string>& args) {
    auto words = words_of(args);
    parse_command_line(static_cast<int>(words.size()), words.data());
}

class Options : public ::testing::Test {
protected:
    void SetUp() override { reset_driver_for_tests(); }
    void TearDown() override { reset_driver_for_tests(); }
};

TEST_F(Options, MalformedValuesEndTheRunWithTheirMessage) {
    struct Case { std::vector<std::string> args; const char* message; };
    const char* bad_option = "! Bad option, not one of acdefhijklmnopqrstxyzABCDEFKMNOPSTUXYZ?";
    const Case cases[] = {
        {{"-bx"}, "! Bad number of page copies option (-b)."},
        {{"-b", "0"}, "! can only print one to a thousand page copies"},
        {{"-b1001"}, "! can only print one to a thousand page copies"},
        {{"-c", "many"}, "! Bad number of copies option (-c)."},
        {{"-Cx"}, "! Bad number of collated copies option (-C)."},
        {{"-d", "bits"}, "! Bad debug option (-d)."},
        {{"-D", "9"}, "! Bad dpi parameter (-D)."},
        {{"-D10001"}, "! Bad dpi parameter (-D)."},
        {{"-Dx"}, "! Bad dpi parameter (-D)."},
        {{"-X10001"}, "! Bad dpi parameter (-D)."},
        {{"-Y", "9"}, "! Bad dpi parameter (-D)."},
        {{"-e", "-1"}, "! Bad maxdrift option (-e)."},
        {{"-ex"}, "! Bad maxdrift option (-e)."},
        {{"-l", "last"}, "! Bad last page option (-l)."},
        {{"-l="}, "! Bad last page option (-l)."},
        {{"-n", "x"}, "! Bad number of pages option (-n)."},
        {{"-p", "first"}, "! Bad first page option (-p)."},
        {{"-S", "x"}, "! Bad section size arg (-S)."},
        {{"-x", "0.5"}, "! Bad magnification parameter (-x or -y)."},
        {{"-xbig"}, "! Bad magnification parameter (-x or -y)."},
        {{"-y", "1000001"}, "! Bad magnification parameter (-x or -y)."},
        {{"-G"}, bad_option}, {{"-I"}, bad_option}, {{"-J"}, bad_option}, {{"-L"}, bad_option},
        {{"-W"}, bad_option}, {{"-g"}, bad_option}, {{"-u"}, bad_option}, {{"-v"}, bad_option},
        {{"-w"}, bad_option}, {{"-1"}, bad_option}, {{"-!"}, bad_option}, {{"-+"}, bad_option},
        {{"a.dvi", "b.dvi"}, "! Two input file names specified."},
        {{"-", "b.dvi"}, "! Two input file names specified."},
        {{"a.dvi", "-"}, "! Two input file names specified."},
        // Counts that would make no document, or one without end.
        {{"-C", "0"}, "! Bad number of collated copies option (-C)."},
        {{"-C-1"}, "! Bad number of collated copies option (-C)."},
        {{"-C", "1001"}, "! Bad number of collated copies option (-C)."},
        {{"-C", "1073741824"}, "! Bad number of collated copies option (-C)."},
        {{"-c", "0"}, "! Bad number of copies option (-c)."},
        {{"-c-3"}, "! Bad number of copies option (-c)."},
        {{"-n", "0"}, "! Bad number of pages option (-n)."},
        {{"-n-5"}, "! Bad number of pages option (-n)."},
        // A command line that cannot be meant ends with a pointer to the
        // help: a long option quorv does not know, an option whose argument
        // is missing at the end of the line.
        {{"--output=x.ps"}, "unknown option --output=x.ps (see quorv --help)"},
        {{"--hlep"}, "unknown option --hlep (see quorv --help)"},
        {{"-q", "--verbose", "a.dvi"}, "unknown option --verbose (see quorv --help)"},
        {{"-h"}, "option -h needs an argument (see quorv --help)"},
        {{"a.dvi", "-H"}, "option -H needs an argument (see quorv --help)"},
        {{"-b"}, "option -b needs an argument (see quorv --help)"},
        {{"-P"}, "option -P needs an argument (see quorv --help)"},
        {{"-t"}, "option -t needs an argument (see quorv --help)"},
        {{"-T"}, "option -T needs an argument (see quorv --help)"},
        {{"-pp"}, "option -pp needs an argument (see quorv --help)"},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        test::CapturedDiag diagnostics;
        EXPECT_EQ(test::run_status([&] { parse(c.args); }), 1) << c.args[0];
        EXPECT_EQ(diagnostics.text(), std::string("quorv: ") + c.message + "\n") << c.args[0];
    }
}

// The ends of the ranges are allowed values. The checks also show which settings an option
// touches: -D sets both resolutions, -X and -Y one each with the other left at 300, and -e both
// drifts.
TEST_F(Options, RangeBoundsAreAccepted) {
    struct Case { std::vector<std::string> args; bool (*check)(); };
    const Case cases[] = {
        {{"-b1000"}, [] { return settings.page_copies == 1000; }},
        {{"-b", "1"}, [] { return settings.page_copies == 1; }},
        {{"-D10"}, [] { return settings.hres == 10 && settings.vres == 10; }},
        {{"-D", "10000"}, [] { return settings.hres == 10000 && settings.vres == 10000; }},
        {{"-X10"}, [] { return settings.hres == 10 && settings.vres == 300; }},
        {{"-Y10000"}, [] { return settings.hres == 300 && settings.vres == 10000; }},
        {{"-e0"}, [] { return settings.maxdrift == 0 && settings.vmaxdrift == 0; }},
        {{"-x1"}, [] { return settings.mag_option == 1 && settings.mag_rule == MagRule::override_dvi; }},
        {{"-y", "1000000"}, [] { return settings.mag_option == 1000000 && settings.mag_rule == MagRule::multiply_dvi; }},
        {{"-S0"}, [] { return settings.section_size == 0; }},
        {{"-C1000"}, [] { return settings.collated_copies == 1000; }},
        {{"-C", "1"}, [] { return settings.collated_copies == 1; }},
        {{"-c1"}, [] { return settings.uncollated_copies == 1; }},
        {{"-n1"}, [] { return settings.max_pages == 1; }},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        EXPECT_EQ(test::run_status([&] { parse(c.args); }), std::nullopt) << c.args[0];
        EXPECT_TRUE(c.check()) << c.args[0];
    }
}

TEST_F(Options, NumbersAcceptBlanksSignAndTrailingText) {
    test::CapturedDiag diagnostics;  // the late -d warning
    // Blanks and a plus sign before the digits are skipped and reading stops at the first
    // character that is no digit, so " +12pages" gives 12.
    parse({"-n", " +12pages", "-c+3", "-C", "2", "-d", "68"});
    EXPECT_EQ(settings.max_pages, 12);
    EXPECT_EQ(settings.uncollated_copies, 3);
    EXPECT_EQ(settings.collated_copies, 2);
    EXPECT_EQ(debug_flags, 68);
}

TEST_F(Options, FlagIsOffOnlyWithZeroSuffix) {
    struct Flag { char letter; bool Settings::*field; };
    const Flag flags[] = {
        {'a', &Settings::conserve_memory}, {'F', &Settings::send_ctrl_d}, {'i', &Settings::separate_files},
        {'j', &Settings::partial_download}, {'k', &Settings::crop_marks}, {'K', &Settings::remove_comments},
        {'m', &Settings::manual_feed}, {'M', &Settings::no_font_generation}, {'N', &Settings::no_comments},
        {'q', &Settings::quiet}, {'Q', &Settings::quiet}, {'r', &Settings::reverse},
        {'s', &Settings::save_restore}, {'U', &Settings::no_string_trick}, {'V', &Settings::ps_fonts_as_bitmaps},
        {'z', &Settings::hyperlink}, {'Z', &Settings::compress}, {'E', &Settings::try_epsf},
        {'f', &Settings::filter},
    };
    struct Suffix { const char* text; bool on; };
    // Only the first character after the letter decides: 01 switches off as 0 does, and q switches
    // on just as an empty suffix does.
    const Suffix suffixes[] = {{"", true}, {"1", true}, {"q", true}, {"0", false}, {"01", false}};
    for (const auto& f : flags) {
        for (const auto& s : suffixes) {
            reset_driver_for_tests();
            // Starts from the opposite value, so that a flag which is ignored cannot pass.
            settings.*f.field = !s.on;
            std::string word = std::string("-") + f.letter + s.text;
            parse({word, "file"});
            EXPECT_EQ(settings.*f.field, s.on) << word;
            EXPECT_STREQ(driver.dvi_name, "file.dvi") << word << ": a flag never takes the next word";
        }
    }
}

TEST_F(Options, SwitchesWithoutArgument) {
    parse({"-A", "-B", "-R"});
    EXPECT_TRUE(settings.odd_only);
    EXPECT_TRUE(settings.even_only);
    EXPECT_TRUE(settings.secure);
}

TEST_F(Options, ArgumentFromTheRestOfTheWordOrTheNextWord) {
    parse({"-b", "5", "-c7", "paper"});
    EXPECT_EQ(settings.page_copies, 5);
    EXPECT_EQ(settings.uncollated_copies, 7);
    EXPECT_STREQ(driver.dvi_name, "paper.dvi");
}

TEST_F(Options, OutputDoesNotTakeAFollowingOption) {
    settings.send_ctrl_d = true;
    // -o sees that the next word begins with a dash and leaves it alone: the name becomes empty
    // and -q is still read as an option. A lone dash is the exception, as OutputNames shows.
    parse({"-o", "-q"});
    EXPECT_STREQ(settings.output_name, "");
    EXPECT_TRUE(settings.quiet);
    EXPECT_TRUE(settings.suppress_printer_lookup);
    EXPECT_FALSE(settings.send_ctrl_d);
}

TEST_F(Options, OutputNames) {
    struct Case { std::vector<std::string> args; const char* name; };
    const Case cases[] = {
        {{"-oout.ps"}, "out.ps"},
        {{"-o", "out.ps"}, "out.ps"},
        {{"-o", "-"}, "-"},          // standard output, taken although it begins with '-'
        {{"-o-"}, "-"},
        {{"-o", "!lpr"}, "!lpr"},
        {{"-o"}, ""},
        {{"-o", "a.ps", "-o"}, ""},  // even an empty destination replaces the earlier one
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        parse(c.args);
        EXPECT_STREQ(settings.output_name, c.name) << c.args[0];
    }
}

TEST_F(Options, FilterEmptiesTheOutputWhenOn) {
    // -o clears the control-D that -F asked for, and -f0 leaves the file name alone.
    parse({"-F", "-o", "out.ps", "-f0"});
    EXPECT_STREQ(settings.output_name, "out.ps");
    EXPECT_FALSE(settings.send_ctrl_d);
    EXPECT_TRUE(settings.suppress_printer_lookup);
    // No reset comes before this parse, so out.ps is still set and -F turns the control-D on
    // again; -f then has both to undo.
    parse({"-F", "-f"});
    EXPECT_STREQ(settings.output_name, "");
    EXPECT_TRUE(settings.filter);
    EXPECT_FALSE(settings.send_ctrl_d);
}

TEST_F(Options, PageArguments) {
    struct Case { std::vector<std::string> args; int page, seq; bool absolute; };
    // A leading = marks the page as absolute, and a number after a point goes to first_seq, which
    // is 0 without one. The dash of -2 is a sign here, so the word is taken as the argument and
    // not as an option.
    const Case cases[] = {
        {{"-p", "=3"}, 3, 0, true},
        {{"-p3.1"}, 3, 1, false},
        {{"-p", "-2"}, -2, 0, false},
        {{"-p7"}, 7, 0, false},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        parse(c.args);
        EXPECT_TRUE(settings.first_page_given) << c.args[0];
        EXPECT_EQ(settings.first_page, c.page) << c.args[0];
        EXPECT_EQ(settings.first_seq, c.seq) << c.args[0];
        EXPECT_EQ(settings.absolute_numbers, c.absolute) << c.args[0];
        EXPECT_FALSE(settings.last_page_given);
    }
}

TEST_F(Options, AbsoluteNumberingStaysOnWhicheverOptionSetIt) {
    // One flag serves both ends of the range. -l=5 sets it and -p2.4, which has no =, does not
    // clear it, so in the end it applies to the first page as well.
    parse({"-l=5", "-p2.4"});
    EXPECT_TRUE(settings.last_page_given);
    EXPECT_EQ(settings.last_page, 5);
    EXPECT_EQ(settings.last_seq, 0);
    EXPECT_EQ(settings.first_page, 2);
    EXPECT_EQ(settings.first_seq, 4);
    EXPECT_TRUE(settings.absolute_numbers);
}

TEST_F(Options, JobFileNameSpellings) {
    struct Case { std::vector<std::string> args; const char* name; };
    // A j or v after -p selects the job file instead of a first page, with an optional = or :
    // before the name. Unlike -o, it takes even a following word that looks like an option; with
    // no word left the name stays null and no error is raised.
    const Case cases[] = {
        {{"-pjmake.bat"}, "make.bat"}, {{"-pv=make.bat"}, "make.bat"}, {{"-pj:make.bat"}, "make.bat"},
        {{"-pv", "make.bat"}, "make.bat"}, {{"-pj", "-q"}, "-q"},  // the next word, whatever it is
        {{"-pj"}, nullptr},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        parse(c.args);
        if (c.name == nullptr) EXPECT_EQ(settings.job_file_name, nullptr);
        else EXPECT_STREQ(settings.job_file_name, c.name) << c.args[0];
        EXPECT_FALSE(settings.first_page_given);
    }
}

TEST_F(Options, PageListSwitchesListSelectionOn) {
    // The second p makes this a page list, so 1-3 is not read as a first page.
    parse({"-pp", "1-3"});
    EXPECT_TRUE(settings.page_list_given);
    EXPECT_FALSE(settings.first_page_given);
}

TEST_F(Options, ModeNameOrManualFeed) {
    struct Case { std::vector<std::string> args; const char* mode; bool manual; bool warned; };
    // Only the full word -mode names a mode; a shorter one, such as -mo, is the manual-feed flag.
    // An = or : before the name is dropped. With no name left there is a warning, and the earlier
    // mode stays.
    const Case cases[] = {
        {{"-mode=ljfour"}, "ljfour", false, false},
        {{"-mode:ljfour"}, "ljfour", false, false},
        {{"-modecx"}, "cx", false, false},
        {{"-mode", "cx"}, "cx", false, false},
        {{"-mode"}, "old", false, true},
        {{"-mode="}, "old", false, true},
        {{"-m"}, "old", true, false},
        {{"-mo"}, "old", true, false},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        settings.mf_mode = "old";
        test::CapturedDiag diagnostics;
        EXPECT_EQ(test::run_status([&] { parse(c.args); }), std::nullopt);
        EXPECT_STREQ(settings.mf_mode, c.mode) << c.args[0];
        EXPECT_EQ(settings.manual_feed, c.manual) << c.args[0];
        EXPECT_EQ(diagnostics.text(), c.warned ? "quorv: missing mode name\n" : "") << c.args[0];
    }
}

TEST_F(Options, LandscapeAndPaperSize) {
    const char* warning = "quorv: both landscape and papersize specified; ignoring landscape\n";
    struct Case { std::vector<std::string> args; bool landscape; bool warned; };
    // A paper size wins over landscape whichever comes first, with a single warning. Giving
    // landscape twice is no conflict.
    const Case cases[] = {
        {{"-t", "landscape"}, true, false},
        {{"-t", "landscape", "-T", "8in,10in"}, false, true},
        {{"-T", "8in,10in", "-t", "landscape"}, false, true},
        {{"-T8in,10in"}, false, false},
        {{"-t", "landscape", "-t", "landscape"}, true, false},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        test::CapturedDiag diagnostics;
        parse(c.args);
        EXPECT_EQ(settings.landscape, c.landscape) << c.args.size();
        EXPECT_EQ(diagnostics.text(), c.warned ? warning : "") << c.args.size();
    }
}

TEST_F(Options, PaperFormatAndDimensionPairs) {
    // -t takes the word landscape as an orientation but keeps a4 as the paper format, so landscape
    // stays off and the format can stand beside a size from -T.
    parse({"-t", "a4", "-T", "8in,10in", "-O1in,2in"});
    EXPECT_STREQ(settings.paper_format, "a4");
    // The pair itself is read by the paper-size code; here only that it reached it.
    EXPECT_NE(settings.paper_width, 0);
    EXPECT_NE(settings.hoffset, 0);
    EXPECT_FALSE(settings.landscape);
}

// -E puts 1 in section_size only while it is 0. A 5 given by -S before it is kept, and -E0 changes
// nothing.
TEST_F(Options, EpsfSetsSectionSizeOnlyWhenUnset) {
    parse({"-E"});
    EXPECT_EQ(settings.section_size, 1);
    reset_driver_for_tests();
    parse({"-S", "5", "-E"});
    EXPECT_EQ(settings.section_size, 5);
    reset_driver_for_tests();
    parse({"-E0"});
    EXPECT_EQ(settings.section_size, 0);
}

TEST_F(Options, HeaderDashSwitchesHeadersOff) {
    parse({"-h", "foo.pro"});
    EXPECT_TRUE(settings.send_headers);
    parse({"-H", "-"});
    EXPECT_FALSE(settings.send_headers);
}

TEST_F(Options, PrinterFileIsReadAtOnceAndSuppressesTheEnvironmentLookup) {
    test::TempDir dir;
    test::write_file(dir.file("laser.cfg"), "r\n");
    std::string dir_name = dir.path() + "/";
    paths.config.dirs = {dir_name.c_str()};
    // The file looked for is the name with .cfg added. Its line r has taken effect by the time
    // parse returns, which shows that it was read during the parse.
    parse({"-P", "laser"});
    EXPECT_STREQ(settings.printer_name, "laser");
    EXPECT_TRUE(settings.suppress_printer_lookup);
    EXPECT_TRUE(settings.reverse);
    // dir_name and the directory vanish with this test, so the search list must not keep an entry
    // for them.
    paths.config.dirs.clear();
}

TEST_F(Options, MissingPrinterFileIsFatal) {
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([&] { parse({"-P", "nosuchprinter"}); }), 1);
    EXPECT_NE(diagnostics.text().find("! no such printer"), std::string::npos);
}

// -x and -y write to the same two settings, value and rule, so the later of them replaces the
// earlier completely.
TEST_F(Options, MagnificationRuleFollowsTheLaterOption) {
    parse({"-x", "2000", "-y1500"});
    EXPECT_EQ(settings.mag_rule, MagRule::multiply_dvi);
    EXPECT_EQ(settings.mag_option, 1500);
    parse({"-x2000"});
    EXPECT_EQ(settings.mag_rule, MagRule::override_dvi);
    EXPECT_EQ(settings.mag_option, 2000);
}

TEST_F(Options, ResolutionsAndDrift) {
    // -D comes first and sets both resolutions to 600; -Y1200 then replaces the vertical one
    // alone.
    parse({"-D", "600", "-Y1200", "-e", "4"});
    EXPECT_EQ(settings.hres, 600);
    EXPECT_EQ(settings.vres, 1200);
    EXPECT_EQ(settings.maxdrift, 4);
    EXPECT_EQ(settings.vmaxdrift, 4);
}

TEST_F(Options, BareDoubleDashIsInteractive) {
    parse({"--"});
    EXPECT_TRUE(settings.interactive);
}

// Long options are checked before any file is read, over the same words;
// an argument that merely looks like a long option is passed over.
TEST_F(Options, LongOptionsAreCheckedFirst) {
    test::CapturedDiag diagnostics;
    const std::vector<std::string> unknown = {"--output=x.ps"};
    auto words = words_of(unknown);
    EXPECT_EQ(test::run_status([&] { early_long_options(static_cast<int>(words.size()), words.data()); }), 1);
    const std::vector<std::string> arguments = {"-h", "--odd-header-name", "-o", "--", "x.dvi"};
    words = words_of(arguments);
    EXPECT_EQ(test::run_status([&] { early_long_options(static_cast<int>(words.size()), words.data()); }),
              std::nullopt);
    EXPECT_EQ(diagnostics.text(), "quorv: unknown option --output=x.ps (see quorv --help)\n");
}

TEST_F(Options, DashNamesStandardInput) {
    parse({"-q", "-"});
    EXPECT_TRUE(driver.dvi_from_stdin);
    EXPECT_STREQ(driver.dvi_name, "");
}

TEST_F(Options, FileNameGetsDviAppended) {
    parse({"c:\\docs\\paper"});
    EXPECT_STREQ(driver.dvi_name, "c:\\docs\\paper.dvi");
}

TEST_F(Options, LateDebugOptionWarnsOnce) {
    const std::string warning =
        "quorv: I found a debug option that was not the first argument to the quorv\n"
        "quorv: command.  Some debugging output may have been lost because of this.\n";
    struct Case { std::vector<std::string> args; bool warned; int changes; int mask; };
    // changes counts the options that gave the mask a new value during the full parse. In -q -d4
    // -d8 it goes from 0 to 4 to 8, which is two changes but one warning. In -d4 -d4 the early
    // scan has already set 4, so neither option changes it, and -d0 after -q leaves 0 at 0.
    const Case cases[] = {
        {{"-d4", "-d4"}, false, 0, 4},
        {{"-d", "4", "-q"}, false, 0, 4},
        {{"-q", "-d4"}, true, 1, 4},
        {{"-q", "-d4", "-d8"}, true, 2, 8},
        {{"-q", "-d0"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        test::CapturedDiag diagnostics;
        auto words = words_of(c.args);
        early_debug_option(static_cast<int>(words.size()), words.data());
        parse_command_line(static_cast<int>(words.size()), words.data());
        // Reads the second word without a check, so each case needs at least two.
        EXPECT_EQ(diagnostics.text(), c.warned ? warning : "") << c.args[0] << " " << c.args[1];
        EXPECT_EQ(settings.debug_option_changes, c.changes);
        EXPECT_EQ(debug_flags, c.mask);
    }
}

TEST_F(Options, EarlyDebugOption) {
    struct Case { std::vector<std::string> args; int mask; };
    // The scan looks only at the first word after the program name. If that is -d, a missing or
    // unreadable number gives 0 without an error, though the full parse refuses such a value. In
    // the other cases the mask keeps the 99 set before the call.
    const Case cases[] = {
        {{"-d12"}, 12}, {{"-d", "12"}, 12}, {{"-d"}, 0}, {{"-dx"}, 0}, {{"-d", "x"}, 0},
        {{"-q", "-d12"}, 99}, {{}, 99},
    };
    for (const auto& c : cases) {
        debug_flags = 99;
        auto words = words_of(c.args);
        early_debug_option(static_cast<int>(words.size()), words.data());
        EXPECT_EQ(debug_flags, c.mask) << (c.args.empty() ? "" : c.args[0]);
    }
}

// Secure mode is found wherever -R stands, before any configuration file is
// read; nothing else is taken from the words at that point.
TEST_F(Options, EarlySecureOption) {
    struct Case { std::vector<std::string> args; bool secure; };
    // Letters after R do not matter, as in -Rq, but the dash does.
    const Case cases[] = {
        {{"-R"}, true}, {{"doc", "-R"}, true}, {{"-q", "-o", "x.ps", "-R", "doc"}, true}, {{"-Rq"}, true},
        {{"-q", "doc"}, false}, {{}, false}, {{"R"}, false},
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        auto words = words_of(c.args);
        early_secure_option(static_cast<int>(words.size()), words.data());
        EXPECT_EQ(settings.secure, c.secure) << (c.args.empty() ? "" : c.args.back());
        // The scan passes over -q and -o x.ps on its way to -R and must not act on them.
        EXPECT_FALSE(settings.quiet);
        EXPECT_STREQ(settings.output_name, "");
    }
}

// Each line gets a blank in front and a newline behind, so the strings here start one column to
// the left of what is printed.
std::string expected_usage() {
    const char* lines[] = {
        "    Usage: quorv [options] filename[.dvi]",
        "a*  Conserve memory, not time      y # Multiply by dvi magnification",
        "b # Page copies, for posters e.g.  A   Print only odd (TeX) pages",
        "c # Uncollated copies              B   Print only even (TeX) pages",
        "d # Debugging                      C # Collated copies",
        "e # Maxdrift value                 D # Resolution",
        "f*  Run as filter                  E*  Try to create EPSF",
        "h f Add header file                F*  Send control-D at end",
        "i*  Separate file per section      K*  Pull comments from inclusions",
        "j*  Download fonts partially       M*  Don't make fonts",
        "k*  Print crop marks               N*  No structured comments",
        "l # Last page                      O c Set/change paper offset",
        "m*  Manual feed                    P s Load $s.cfg",
        "n # Maximum number of pages        R   Run securely",
        "o f Output file                    S # Max section size in pages",
        "p # First page                     T c Specify desired page size",
        "q*  Run quietly                    U*  Disable string param trick",
        "r*  Reverse order of pages         V*  Send downloadable PS fonts as PK",
        "s*  Enclose output in save/restore X # Horizontal resolution",
        "t s Paper format                   Y # Vertical resolution",
        "x # Override dvi magnification     Z*  Compress bitmap fonts",
        "z   Hyperdvi to HyperPostScript",
        "    # = number   f = file   s = string  * = suffix, `0' to turn off",
        "    c = comma-separated dimension pair (e.g., 3.2in,-32.1cm)",
    };
    std::string text;
    for (const char* line : lines) text += std::string(" ") + line + "\n";
    return text;
}

TEST_F(Options, UsageTextIsExact) {
    test::CapturedDiag diagnostics;
    print_usage();
    EXPECT_EQ(diagnostics.text(), expected_usage());
}

TEST_F(Options, QuestionMarkPrintsBannerAndUsageAndGoesOn) {
    test::CapturedDiag diagnostics;
    parse({"-?", "-r"});
    std::string text = diagnostics.text();
    size_t banner_end = text.find('\n');
    // Without a newline, banner_end + 1 would wrap round to 0 and the whole text would be compared
    // as the usage.
    ASSERT_NE(banner_end, std::string::npos);
    // The banner is a single line that holds the program's name; the usage follows at once, and
    // then parsing goes on to -r.
    EXPECT_NE(text.substr(0, banner_end).find("quorv"), std::string::npos);
    EXPECT_EQ(text.substr(banner_end + 1), expected_usage());
    EXPECT_TRUE(settings.reverse);
}

}  // namespace
}  // namespace quorv
