#include "driver/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "driver/config_file.hpp"
#include "driver/options.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

// The reset is done at both ends because the globals outlive a test, and some tests store the
// addresses of local objects in them.
class RunDriver : public ::testing::Test {
protected:
    void SetUp() override { reset_run_state(); }
    void TearDown() override { reset_run_state(); }
};

// Runs the converter on the words (words[0] is the program's name).
std::optional<int> run(const std::vector<std::string>& args) {
    // The program's name takes the first place, so args holds just the words after it, and the
    // argument count is one more than its size.
    std::vector<std::string> copy{"quorv"};
    copy.insert(copy.end(), args.begin(), args.end());
    // Being static, the words stay valid after run() returns, so a test can still read settings
    // that point into them. The next call replaces them.
    static std::vector<std::vector<char>> storage;   // the words live for the run
    storage.clear();
    std::vector<char*> words;
    for (auto& a : copy) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    // The pointers are taken in a second loop, when each word has its terminating zero and its
    // buffer no longer changes.
    for (auto& s : storage) words.push_back(s.data());
    // An argument vector ends with a null pointer, which is not included in the count.
    words.push_back(nullptr);
    return test::run_status([&] { run_converter(static_cast<int>(copy.size()), words.data()); });
}

// Callers may hold a capture of their own while this one is open, and they compare its text with
// the result, so the usage text must go to the inner capture alone.
std::string usage_text() {
    test::CapturedDiag diagnostics;
    print_usage();
    return diagnostics.text();
}

TEST(ProgramBaseName, LastComponentOfTheCalledName) {
    struct Case { const char* called_as; const char* name; };
    // Both kinds of slash separate components, whatever the platform, and an empty name stays
    // empty.
    const Case cases[] = {{"quorv", "quorv"}, {"/usr/local/bin/quorv", "quorv"}, {"./build/quorv", "quorv"},
                          {"bin\\quorv", "quorv"}, {"", ""}};
    for (const Case& c : cases) EXPECT_STREQ(program_base_name(c.called_as), c.name) << c.called_as;
}

TEST_F(RunDriver, OutputNameIsTheLastComponentWithPs) {
    struct Case { const char* dvi; const char* output; };
    // The drive colon ends a directory part just as the slashes do. A dot counts as the start of
    // an extension in the last component only, so "my.dir/paper" has none, and "a.b.dvi" loses
    // just its last one.
    const Case cases[] = {
        {"c:\\docs\\paper.dvi", "paper.ps"},
        {"c:\\tex\\docs\\paper.dvi", "paper.ps"},
        {"docs/paper.dvi", "paper.ps"},
        {"docs\\report", "report.ps"},
        {"paper", "paper.ps"},
        {"c:paper.dvi", "paper.ps"},
        {"my.dir/paper", "paper.ps"},
        {"a.b.dvi", "a.b.ps"},
        {"/abs/x.", "x.ps"},
    };
    for (const auto& c : cases) EXPECT_STREQ(derived_output_name(c.dvi), c.output) << c.dvi;
}

TEST_F(RunDriver, SectionFileNamesCountUp) {
    struct Case { const char* output; std::vector<std::string> names; };
    // The number takes the place of the extension or, without one, follows the name. A later
    // number replaces the earlier one: "out" becomes "out001" and then "out002", not "out001002".
    // Names that start with '!' or '|' stand for a command and stay as they are.
    const Case cases[] = {
        {"out.ps", {"out.001", "out.002", "out.003"}},
        {"out", {"out001", "out002"}},
        {"my.dir/out", {"my.dir/out001"}},
        {"c:\\my.dir\\out.ps", {"c:\\my.dir\\out.001"}},
        {"!lpr", {"!lpr", "!lpr"}},
        {"|lpr -Pq", {"|lpr -Pq"}},
    };
    for (const auto& c : cases) {
        // The numbering starts again at 1 for each case, since the expected names begin with 001.
        reset_run_state();
        settings.output_name = c.output;
        for (const auto& expected : c.names) {
            next_section_file_name();
            EXPECT_EQ(std::string(settings.output_name), expected) << c.output;
        }
    }
}

TEST_F(RunDriver, SectionNumbersGrowPastThreeDigitsWithinTheReservedRoom) {
    settings.output_name = "out";
    driver.section_file_counter = 0;
    next_section_file_name();
    const char* name = settings.output_name;
    // Allocated directly after the first section name, so that a longer number written into that
    // name would show up here if the name had no room to grow.
    char* next_string = pool_string("next");
    driver.section_file_counter = 12344;
    next_section_file_name();
    EXPECT_STREQ(settings.output_name, "out12345");
    // The same address shows that the number was rewritten in place and no new string was made for
    // each section.
    EXPECT_EQ(settings.output_name, name);
    EXPECT_STREQ(next_string, "next");   // the number did not run into the next pool string
}

// Fills the current pool block so that a string of `length` characters just
// fits before its limit.
void fill_pool_leaving_room_for(size_t length) {
    size_t room = static_cast<size_t>(pool_limit - pool_cursor);
    // Without this check the unsigned subtraction below could wrap around and ask for a huge
    // filler. In a helper an ASSERT leaves just the helper, not the test that called it.
    ASSERT_GT(room, length + 2);
    // One byte goes to the filler's own terminating zero. With 100 bytes of room and a length of
    // 6, the filler has 92 characters, takes 93 bytes and leaves 7, enough for six characters and
    // their zero.
    std::string filler(room - (length + 1) - 1, 'f');
    pool_string(filler.c_str());
    ASSERT_EQ(static_cast<size_t>(pool_limit - pool_cursor), length + 1);
}

// The section file name takes five bytes of the block's reserve behind the
// limit; the next string must then go into a new block, not further into
// the reserve and past the block's end.
TEST_F(RunDriver, StringAfterSectionNameAtTheLimitStartsANewBlock) {
    const struct {
        const char* output;
        size_t text_length;
    } cases[] = {
        {"out.ps", 1},
        {"out", 1},
        {"out.ps", 300},   // longer than the whole reserve
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        // The space is measured for the name as given. "out.ps" would end exactly at the limit,
        // but "out.001" is one byte longer and so reaches into the reserve.
        fill_pool_leaving_room_for(std::strlen(c.output));
        char* old_start = pool_start;
        settings.output_name = c.output;
        next_section_file_name();
        // Makes sure that the case is the one intended: the name has to start in the old block at
        // the last place where the unnumbered one still fits.
        ASSERT_EQ(settings.output_name + std::strlen(c.output) + 1, pool_limit) << c.output;
        std::string text(c.text_length, 't');
        char* copy = pool_string(text.c_str());
        EXPECT_NE(pool_start, old_start) << c.output << " " << c.text_length;
        // A changed pool_start is not enough; the copy itself must also lie outside the whole old
        // block, its reserve included.
        EXPECT_TRUE(copy < old_start || copy >= old_start + pool_block_size) << c.output << " " << c.text_length;
        EXPECT_EQ(std::string(copy), text);
        EXPECT_LE(pool_cursor, pool_limit);
    }
}

TEST_F(RunDriver, SeparateFilesNeedAnOutputName) {
    test::CapturedDiag diagnostics;
    // An empty name stands for standard output, which cannot be split into numbered files.
    settings.output_name = "";
    EXPECT_EQ(test::run_status([] { next_section_file_name(); }), 1);
    EXPECT_EQ(diagnostics.text(), "quorv: ! need an output file name to specify separate files\n");
}

TEST_F(RunDriver, DriftLimitsFromResolution) {
    struct Case { int dpi, drift; };
    // The values fit three ranges with whole-number division: dpi / 100 below 600, 3 + dpi / 200
    // below 1200, and 6 + dpi / 400 from there on. So 599 gives 5, 1199 gives 3 + 5 = 8 and 2400
    // gives 6 + 6 = 12. The pairs around 600 and 1200 pin down the borders.
    const Case cases[] = {{72, 0}, {300, 3}, {599, 5}, {600, 6}, {1198, 8}, {1199, 8}, {1200, 9}, {2400, 12},
                          {10000, 31}};
    for (const auto& c : cases) EXPECT_EQ(default_drift(c.dpi), c.drift) << c.dpi;
}

TEST_F(RunDriver, EpsfOnlyForOnePageWithoutPaperOptions) {
    struct Case { const char* what; void (*setup)(); bool possible; };
    // What counts is the number of pages in each output file: two pages are allowed when every
    // file gets one of them. Each remaining case changes a single thing in a setup that is
    // otherwise possible.
    const Case cases[] = {
        {"one page", [] {}, true},
        {"no pages", [] { section_state.total_pages = 0; }, true},
        {"two pages", [] { section_state.total_pages = 2; }, false},
        {"two pages, a file per page",
         [] { section_state.total_pages = 2; settings.separate_files = true; settings.section_size = 1; }, true},
        {"two pages, files of two pages",
         [] { section_state.total_pages = 2; settings.separate_files = true; settings.section_size = 2; }, false},
        {"paper format", [] { settings.paper_format = "a4"; }, false},
        {"landscape", [] { settings.landscape = true; }, false},
        {"manual feed", [] { settings.manual_feed = true; }, false},
        {"collated copies", [] { settings.collated_copies = 2; }, false},
        {"uncollated copies", [] { settings.uncollated_copies = 2; }, false},
        {"crop marks", [] { settings.crop_marks = true; }, false},
        {"standard input", [] { driver.dvi_name = ""; }, false},
    };
    for (const auto& c : cases) {
        reset_run_state();
        // The starting point is a named file with one page. It is set after the reset and before
        // the case makes its change.
        driver.dvi_name = "paper.dvi";
        section_state.total_pages = 1;
        c.setup();
        EXPECT_EQ(epsf_possible(), c.possible) << c.what;
    }
}

TEST_F(RunDriver, CopiesOfALoneSectionAreMadeBySectionOutput) {
    Section only;
    section_state.sections = &only;
    section_state.total_pages = 4;
    settings.collated_copies = 3;
    settings.page_copies = 2;
    apply_copies();
    EXPECT_EQ(section_state.section_copies, 3);
    EXPECT_EQ(settings.collated_copies, 1);
    EXPECT_EQ(section_state.total_pages, 24);
    EXPECT_FALSE(settings.several_sections_in_one_file);
}

TEST_F(RunDriver, CopiesOfSeveralSectionsAreMadeByTheLoop) {
    Section second;
    Section first;
    first.next = &second;
    for (bool separate : {false, true}) {
        reset_run_state();
        section_state.sections = &first;
        section_state.total_pages = 5;
        settings.collated_copies = 3;
        settings.separate_files = separate;
        apply_copies();
        EXPECT_EQ(section_state.section_copies, 1);
        EXPECT_EQ(settings.collated_copies, 3);
        EXPECT_EQ(section_state.total_pages, 15);
        EXPECT_EQ(settings.several_sections_in_one_file, !separate);
    }
}

TEST_F(RunDriver, SectionProgressKeepsWithinSeventyFiveColumns) {
    test::CapturedDiag diagnostics;
    // The column is compared before writing. At 75 the two characters still go on the same line
    // and the column becomes 77; the next call finds it past 75, starts a new line and ends at 2.
    progress_column = 75;
    show_section();   // 75 is still within the line
    EXPECT_EQ(progress_column, 77);
    show_section();
    EXPECT_EQ(progress_column, 2);
    EXPECT_EQ(diagnostics.text(), ". \n. ");
}

TEST_F(RunDriver, SectionFileProgressStartsANewLineWhenTheNameWouldNotFit) {
    test::CapturedDiag diagnostics;
    settings.output_name = "out.001";   // 7 characters, 13 with "(-> " and ") "
    // 62 + 13 is exactly 75, which still fits. The second name would end at 88 and goes to a new
    // line, so the column restarts at 13.
    progress_column = 62;
    show_section_file();
    EXPECT_EQ(progress_column, 75);
    show_section_file();
    EXPECT_EQ(progress_column, 13);
    EXPECT_EQ(diagnostics.text(), "(-> out.001) \n(-> out.001) ");
}

TEST_F(RunDriver, QuietRunWritesNoProgress) {
    test::CapturedDiag diagnostics;
    settings.quiet = true;
    settings.output_name = "out.001";
    show_section();
    show_section_file();
    EXPECT_EQ(diagnostics.text(), "");
    // The column must not advance either, or it would count text that was not shown.
    EXPECT_EQ(progress_column, 0);
}

TEST_F(RunDriver, WithoutFileNamePrintsUsageAndEndsWithZero) {
    test::CapturedDiag diagnostics;
    EXPECT_EQ(run({"-q"}), 0);
    EXPECT_EQ(diagnostics.text(), usage_text());
}

TEST_F(RunDriver, BannerUnlessQuiet) {
    test::CapturedDiag diagnostics;
    EXPECT_EQ(run({}), 0);
    std::string text = diagnostics.text();
    // Stops the test before the next line if the output is too short, because the subtraction
    // there would wrap around.
    ASSERT_GT(text.size(), usage_text().size());
    EXPECT_EQ(text.substr(text.size() - usage_text().size()), usage_text());
    EXPECT_EQ(text.find("This is quorv"), 0u);
}

TEST_F(RunDriver, MissingFileIsReportedWithTheNameLastTried) {
    test::TempDir dir;
    struct Case { std::string arg; std::string reported; const char* output; };
    // The output name is checked even though the run fails: it is derived from the DVI name before
    // the open is reported as failed. Backslashes count as separators for the output name but are
    // left alone in the message.
    const Case cases[] = {
        {dir.file("nosuch"), dir.file("nosuch"), "nosuch.ps"},
        {dir.file("paper.dvi"), dir.file("paper.dvi"), "paper.ps"},
        {"c:\\docs\\paper.dvi", "c:\\docs\\paper.dvi", "paper.ps"},
    };
    for (const auto& c : cases) {
        reset_run_state();
        test::CapturedDiag diagnostics;
        EXPECT_EQ(run({"-q", c.arg}), 1);
        EXPECT_EQ(diagnostics.text(), "quorv: ! DVI file <" + c.reported + "> can't be opened.\n");
        EXPECT_STREQ(settings.output_name, c.output);
    }
}

TEST_F(RunDriver, GivenOutputNameIsKeptAndDashMeansStandardOutput) {
    test::TempDir dir;
    struct Case { std::vector<std::string> args; const char* output; };
    // The empty name means standard output, and it must survive the later steps: a name derived
    // from the DVI file would otherwise replace it. "-f" has the same effect as "-o -".
    const Case cases[] = {
        {{"-o", "out.ps"}, "out.ps"},
        {{"-o", "-"}, ""},
        {{"-o-"}, ""},
        {{"-f"}, ""},
    };
    for (const auto& c : cases) {
        reset_run_state();
        test::CapturedDiag diagnostics;
        auto args = c.args;
        args.push_back("-q");
        // The missing file ends the run after the options have been handled, so no output is
        // opened.
        args.push_back(dir.file("nosuch"));
        EXPECT_EQ(run(args), 1);
        EXPECT_STREQ(settings.output_name, c.output) << c.args[0];
    }
}

// A FIFO opens like a file but cannot seek; holding its other end open keeps
// the open from blocking.
class Fifo {
public:
    // If the FIFO cannot be made, the open fails as well, as it does not create a file. Checking
    // ok() therefore covers both steps.
    explicit Fifo(const std::string& path) {
        mkfifo(path.c_str(), 0600);
        // Opening for reading and writing gives the FIFO both of its ends at once, so neither this
        // open nor the converter's has to wait for a partner.
        fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~Fifo() { close(fd_); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

TEST_F(RunDriver, DviFileMustBeSeekable) {
    test::TempDir dir;
    Fifo fifo(dir.file("paper.dvi"));
    ASSERT_TRUE(fifo.ok());
    struct Case { std::string arg; std::string name; };
    const Case cases[] = {
        {dir.file("paper"), dir.file("paper.dvi")},      // ".dvi" appended
        {dir.file("paper.dvi"), dir.file("paper.dvi")},  // as given, after paper.dvi.dvi failed
    };
    for (const auto& c : cases) {
        reset_run_state();
        test::CapturedDiag diagnostics;
        EXPECT_EQ(run({"-q", c.arg}), 1);
        EXPECT_EQ(diagnostics.text(), "quorv: ! DVI file must not be a pipe.\n");
        EXPECT_EQ(std::string(driver.dvi_name), c.name);
        EXPECT_EQ(std::string(dvi_state.dvi_path), c.name);   // already absolute
        EXPECT_STREQ(settings.output_name, "paper.ps");
    }
}

TEST_F(RunDriver, RelativeDviPathGetsTheCurrentDirectory) {
    test::TempDir dir;
    Fifo fifo(dir.file("paper.dvi"));
    ASSERT_TRUE(fifo.ok());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    test::CapturedDiag diagnostics;
    auto status = run({"-q", "paper"});
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(status, 1);
    char here[4096];
    ASSERT_NE(realpath(dir.path().c_str(), here), nullptr);
    std::string path = dvi_state.dvi_path;
    EXPECT_EQ(path.substr(path.size() - 10), "/paper.dvi");
    char resolved[4096];
    ASSERT_NE(realpath(path.substr(0, path.size() - 10).c_str(), resolved), nullptr);
    EXPECT_STREQ(resolved, here);
}

TEST_F(RunDriver, ConfigurationMessageIsReportedOnceTheInputIsKnown) {
    test::TempDir dir;
    // The content is not a valid DVI file. The stored message must end the run before that is
    // noticed, which the exact comparison of the output below confirms.
    test::write_file(dir.file("paper.dvi"), "x");
    settings.config_message = "! printer offline";
    test::CapturedDiag diagnostics;
    EXPECT_EQ(run({"-q", dir.file("paper")}), 1);
    EXPECT_EQ(diagnostics.text(), "quorv: ! printer offline\n");
    EXPECT_STREQ(settings.output_name, "paper.ps");
}

std::vector<std::string> paper_names() {
    std::vector<std::string> names;
    // The names come in list order. The tests expect the file read last to stand first, so this
    // order also tells in which order the files were read.
    for (PaperSize* p = paper_sizes; p != nullptr; p = p->next) names.push_back(p->name);
    return names;
}

// The file named by PRINTER is read after the command line, unless an
// option or configuration line suppressed it; -P reads its file at its
// place among the options.
TEST_F(RunDriver, PrinterFilesInTheOrderOfTheOptionPasses) {
    test::TempDir dir;
    test::write_file(dir.file("config.ps"), "b 2\n@ c1 1in 1in\n");
    test::write_file(dir.file("envlp.cfg"), "b 3\n@ e1 2in 2in\n");
    test::write_file(dir.file("laser.cfg"), "b 4\n@ l1 3in 3in\n");
    test::ScopedEnv config("TEXCONFIG", dir.path().c_str());
    test::ScopedEnv printer("PRINTER", "envlp");
    struct Case {
        std::vector<std::string> args;
        int page_copies;
        std::vector<std::string> papers;
    };
    // The copy count tells which source spoke last and the paper list which files were read. "c1"
    // appears in each case, so config.ps is read every time. With -P the PRINTER file is left out,
    // and an option after -P overrides the file while one before it is overridden.
    const Case cases[] = {
        {{}, 3, {"e1", "c1"}},
        {{"-o", "x.ps"}, 2, {"c1"}},
        {{"-f"}, 2, {"c1"}},
        {{"-f0"}, 2, {"c1"}},
        {{"-P", "laser"}, 4, {"l1", "c1"}},
        {{"-P", "laser", "-b", "5"}, 5, {"l1", "c1"}},
        {{"-b", "5", "-P", "laser"}, 4, {"l1", "c1"}},
        {{"-b", "5"}, 3, {"e1", "c1"}},   // the PRINTER file comes after the command line
    };
    for (const auto& c : cases) {
        reset_run_state();
        test::CapturedDiag diagnostics;
        auto args = c.args;
        args.push_back("-q");
        args.push_back(dir.file("nosuch"));   // stops the run once the passes are done
        EXPECT_EQ(run(args), 1) << args[0];
        EXPECT_NE(diagnostics.text().find("can't be opened"), std::string::npos) << args[0];
        EXPECT_EQ(settings.page_copies, c.page_copies) << args[0];
        EXPECT_EQ(paper_names(), c.papers) << args[0];
    }
    reset_run_state();
}

TEST_F(RunDriver, InteractiveLinesAreFurtherOptionsUntilAnEmptyLine) {
    // The lines are options like those on the command line, and a later one wins: -b ends at 4,
    // not 3. The empty third line ends the questions, so three prompts are expected.
    char input[] = "-r -b 3\n-b 4 -q\n\n";
    driver.console_in = fmemopen(input, std::strlen(input), "r");
    char* asked = nullptr;
    size_t asked_size = 0;
    driver.console_out = open_memstream(&asked, &asked_size);
    test::CapturedDiag diagnostics;
    // Since no file name was given in the end either, the run closes with the usage text and
    // status 0.
    EXPECT_EQ(run({"--"}), 0);
    std::fclose(driver.console_in);
    // The text and size of a memory stream are dependable only after a flush or a close. The
    // buffer stays with the caller, who has to free it.
    std::fclose(driver.console_out);
    EXPECT_EQ(std::string(asked, asked_size), "Options: Options: Options: ");
    std::free(asked);
    EXPECT_TRUE(settings.reverse);
    EXPECT_EQ(settings.page_copies, 4);
    EXPECT_TRUE(settings.quiet);
    EXPECT_FALSE(settings.interactive);
}

TEST_F(RunDriver, HexValues) {
    test::CapturedDiag diagnostics;
    run({"-q"});
    struct Case { unsigned char c; int value; };
    // A character that is not a hexadecimal digit gives 0, the same as '0', so the table alone
    // cannot tell a valid digit from a wrong one. The index is unsigned because 0xFF in a signed
    // char would point before the table.
    const Case cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15}, {'G', 0}, {'g', 0},
                          {' ', 0}, {0xFF, 0}};
    for (const auto& c : cases) EXPECT_EQ(hex_values[c.c], c.value) << c.c;
}

}  // namespace
}  // namespace quorv
