#include "driver/config_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config_fixture.hpp"
#include "support/ghostscript.hpp"

namespace quorv::test {
namespace {

class ConfigFile : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        enter(tmp.path());  // the current directory is searched first; keep it ours
        make_dirs(dir());
        // dir() returns a temporary string whose characters are gone after this statement, so the
        // path is kept through pool_string.
        paths.configpath = pool_string(dir().c_str());
        // read_config looks for its files through paths.config, so the directory has to be listed
        // there before the first read.
        vd_path_setup(paths.config, paths.configpath, subdirectory_markers);
    }
    std::string dir() const { return tmp.path() + "/conf"; }
    void write(const std::string& name, const std::string& text) { write_file(dir() + "/" + name, text); }
    // Reads a file of `text`; returns the status the run ended with, if any.
    std::optional<int> read(const std::string& text) {
        // The same file is overwritten on each call, so a read sees only its own text.
        write("test.cfg", text);
        return run_status([] { read_config("test.cfg"); });
    }
    // Gives the names in list order. With sizes from several lines or files,
    // finish_paper_size_order has to run first.
    std::vector<std::string> paper_names() {
        std::vector<std::string> names;
        for (PaperSize* p = paper_sizes; p; p = p->next) names.emplace_back(p->name);
        return names;
    }
    TempDir tmp;
};

TEST_F(ConfigFile, EachKeySetsItsSetting) {
    struct Case {
        const char* line;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"a", [] { return settings.conserve_memory; }},
        {"a0", [] { return !settings.conserve_memory; }},
        {"b 12", [] { return settings.page_copies == 12; }},
        {"b1000", [] { return settings.page_copies == 1000; }},
        {"D 600", [] { return settings.hres == 600 && settings.vres == 600; }},
        {"D10", [] { return settings.hres == 10; }},
        {"e 0", [] { return settings.maxdrift == 0 && settings.vmaxdrift == 0; }},
        {"e7 pixels", [] { return settings.maxdrift == 7; }},
        {"f", [] { return settings.filter; }},
        {"F0", [] { return !settings.filter; }},
        {"H /h1;", [] { return std::string(paths.headerpath) == "/h1;" + std::string(vrenk_root()) + "/data/quorv"; }},
        {"i 5", [] { return settings.separate_files && settings.section_size == 5; }},
        {"i", [] { return settings.separate_files && settings.section_size == 0; }},
        {"I", [] { return settings.suppress_printer_lookup; }},
        {"j0", [] { return !settings.partial_download; }},
        {"g0", [] { return !settings.bitmap_glyph_names; }},
        {"g", [] { return settings.bitmap_glyph_names; }},
        {"K", [] { return settings.remove_comments; }},
        {"m 400000", [] { return section_state.swmem == 400000; }},
        {"M ljfour and more", [] { return std::string(settings.mf_mode) == "ljfour"; }},
        {"M \"cx\"", [] { return std::string(settings.mf_mode) == "cx"; }},
        {"N", [] { return settings.no_comments; }},
        {"o out.ps  ", [] { return std::string(settings.output_name) == "out.ps" && !settings.send_ctrl_d; }},
        {"o lpt1:", [] { return std::string(settings.output_name) == "lpt1:" && settings.send_ctrl_d; }},
        {"o", [] { return std::string(settings.output_name).empty(); }},
        {"o \"!lpr -Pfoo\"", [] { return std::string(settings.output_name) == "!lpr -Pfoo"; }},
        {"O 1in,-2cm", [] {
             int32_t h, v;
             parse_dimension_pair(" 1in,-2cm", &h, &v);
             return settings.hoffset == h && settings.voffset == v && h != 0;
         }},
        {"p mymap.map", [] { return std::string(settings.font_map_name) == "mymap.map"; }},
        {"p + extra.map", [] { return std::string(settings.font_map_name) == "psfonts.map"; }},
        {"P ;/pk/%f.%p", [] { return std::string(paths.pkpath) == std::string(texfonts_root()) + "/pixel.lj/%ddpi/%f.%p;/pk/%f.%p"; }},
        {"q", [] { return settings.quiet; }},
        {"Q", [] { return settings.quiet; }},
        {"r", [] { return settings.reverse; }},
        {"s0", [] { return settings.save_restore; }},  // on whatever the value
        {"S /figs", [] { return std::string(paths.figpath) == "/figs"; }},
        {"t a4", [] { return std::string(settings.paper_format) == "a4" && !settings.landscape; }},
        {"t landscape", [] { return settings.landscape && settings.paper_format == nullptr; }},
        {"T :/unix//", [] { return std::string(paths.tfmpath) == std::string(vrenk_root()) + "/tfm!;/unix!!"; }},
        {"P /pk/%f.%p:", [] { return std::string(paths.pkpath) == "/pk/%f.%p;" + std::string(texfonts_root()) + "/pixel.lj/%ddpi/%f.%p"; }},
        {"T ;/more", [] { return std::string(paths.tfmpath) == std::string(vrenk_root()) + "/tfm!;/more"; }},
        {"U", [] { return settings.no_string_trick; }},
        {"v /v1", [] { return std::string(paths.vfpath) == "/v1"; }},
        {"V /v2", [] { return std::string(paths.vfpath) == "/v2"; }},
        {"W   hello there", [] { return std::string(settings.config_message) == "hello there"; }},
        {"x 2000", [] { return settings.mag_rule == MagRule::override_dvi && settings.mag_option == 2000; }},
        {"x 1", [] { return settings.mag_option == 1; }},  // the range of -x, from its lower end
        {"y 1000000", [] { return settings.mag_option == 1000000; }},
        {"y 1.2e3", [] { return settings.mag_rule == MagRule::multiply_dvi && settings.mag_option == 1200; }},
        {"X 720", [] { return settings.hres == 720 && settings.vres == 300; }},
        {"Y 10000", [] { return settings.vres == 10000 && settings.hres == 300; }},
        {"Z", [] { return settings.compress; }},
        {"Z0", [] { return !settings.compress; }},
        {"Z1", [] { return settings.compress; }},
        {"Zoff", [] { return settings.compress; }},  // only a leading 0 switches off
        {"# comment", [] { return settings.page_copies == 1; }},
        {"% comment", [] { return true; }},
        {"* comment", [] { return true; }},
        {"; comment", [] { return true; }},
        {"= comment", [] { return true; }},
        {" indented", [] { return true; }},
        {"", [] { return true; }},
    };
    for (const Case& c : cases) {
        settings = Settings{};
        paths.headerpath = PathSettings{}.headerpath;
        paths.pkpath = PathSettings{}.pkpath;
        paths.tfmpath = PathSettings{}.tfmpath;
        section_state = SectionState{};
        CapturedDiag diag_text;
        EXPECT_EQ(read(std::string(c.line) + "\n"), std::nullopt) << c.line << diag_text.text();
        EXPECT_TRUE(c.holds()) << c.line;
    }
}

TEST_F(ConfigFile, BadLinesAreConfigurationErrors) {
    const char* lines[] = {
        "D 9", "D 10001", "X 9", "Y", "b 0", "b 1001", "b many", "e -1", "h", "T", "M", "M   ", "p",
        "t", "x", "y none", "L", "c 3", "G", "\tZ", "1",
        // Magnifications outside the range of -x and -y.
        "x 0.5", "x 1000001", "y 1e308", "x inf", "y -inf", "x nan", "y 0",
    };
    for (const char* line : lines) {
        CapturedDiag diag_text;
        EXPECT_EQ(read(std::string("Z\n") + line + "\nq\n"), 1) << line;
        EXPECT_EQ(diag_text.text(), std::string("quorv: Error in config file:\nquorv: ") + line + "\n");
        EXPECT_FALSE(settings.quiet) << "reading stops at the bad line";
    }
}

// The sum is 200000 + (-5000) = 195000, so memory that headers have already used is not granted a
// second time.
TEST_F(ConfigFile, MemoryAddsTheSectionFigure) {
    section_state.fontmem = -5000;  // headers already charged
    EXPECT_EQ(read("m 200000\n"), std::nullopt);
    EXPECT_EQ(section_state.swmem, 195000);
}

TEST_F(ConfigFile, LandscapeAfterAPaperSizeIsIgnored) {
    // A width above zero stands for a paper size chosen earlier. It wins over the line, which
    // costs a warning but does not end the run.
    settings.paper_width = 100;
    CapturedDiag diag_text;
    EXPECT_EQ(read("t landscape\n"), std::nullopt);
    EXPECT_FALSE(settings.landscape);
    EXPECT_EQ(diag_text.text(), "quorv: both landscape and papersize specified; ignoring landscape\n");
}

TEST_F(ConfigFile, MessageLineAndItsRemoval) {
    EXPECT_EQ(read("W ! stop here\n"), std::nullopt);
    EXPECT_STREQ(settings.config_message, "! stop here");
    // Blanks alone after W take the message away and leave a null pointer, not an empty text.
    EXPECT_EQ(read("W   \n"), std::nullopt);
    EXPECT_EQ(settings.config_message, nullptr);
}

// The limit holds for plain and quoted text alike, and longer text is cut without an error. Quoted
// text keeps its inner blanks and ends at the closing quote, with the rest of the line dropped;
// without a closing quote it runs on to the limit.
TEST_F(ConfigFile, TextIsLimitedTo290Characters) {
    std::string long_name(400, 'n');
    EXPECT_EQ(read("o " + long_name + "\n"), std::nullopt);
    EXPECT_EQ(std::string(settings.output_name), std::string(290, 'n'));
    EXPECT_EQ(read("o \"" + long_name + "\n"), std::nullopt);  // unclosed quote
    EXPECT_EQ(std::string(settings.output_name), std::string(290, 'n'));
    EXPECT_EQ(read("o \"a b\" rest\n"), std::nullopt);
    EXPECT_STREQ(settings.output_name, "a b");
}

TEST_F(ConfigFile, LastResortSizes) {
    EXPECT_EQ(read("R 300 329\t360\n"), std::nullopt);
    EXPECT_EQ(settings.last_resort_sizes, (std::vector<int>{300, 329, 360, 32000}));
    EXPECT_EQ(read("R 300 329 360\nR600\n"), std::nullopt);
    EXPECT_EQ(settings.last_resort_sizes, (std::vector<int>{600, 32000}));
    EXPECT_EQ(read("R 300 300\n"), std::nullopt);  // equal sizes are in order
    EXPECT_EQ(read("R\n"), std::nullopt);
    EXPECT_EQ(settings.last_resort_sizes, (std::vector<int>{32000}));
    {
        CapturedDiag diag_text;
        EXPECT_EQ(read("R 360 300\n"), 1);
        EXPECT_EQ(diag_text.text(),
                  "quorv: last resort sizes (R) must be sorted\nquorv: Error in config file:\nquorv: R 360 300\n");
    }
    {
        CapturedDiag diag_text;
        EXPECT_EQ(read("R 300, 600\n"), 1);
        EXPECT_EQ(diag_text.text(), "quorv: ! only numbers expected on `R' line in config!\n");
    }
    std::string many = "R";
    for (int i = 1; i <= 43; ++i) many += " " + std::to_string(100 + i);
    EXPECT_EQ(read(many + "\n"), 1);
    EXPECT_EQ(read("R 99999999999999999999\n"), 1);
}

TEST_F(ConfigFile, PaperDefinitionsWithCode) {
    CapturedDiag diag_text;
    EXPECT_EQ(read("@ a4 210mm 297mm\n@+ a4\n@+   second line\n@ letter 8.5in,11in\n"), std::nullopt);
    // The order of the list is settled by this call, so it comes before any look at the entries.
    finish_paper_size_order();
    ASSERT_EQ(paper_names(), (std::vector<std::string>{"a4", "letter"}));
    int32_t w, h;
    parse_dimension_pair("210mm 297mm", &w, &h);
    EXPECT_EQ(paper_sizes->width, w);
    EXPECT_EQ(paper_sizes->height, h);
    // Each @+ line adds a newline and then its text without the leading blanks, so code that is
    // not empty starts with a newline. A paper without such lines has an empty string here, as the
    // next check shows.
    EXPECT_STREQ(paper_sizes->code, "\na4\nsecond line");
    EXPECT_STREQ(paper_sizes->next->code, "");
    parse_dimension_pair("8.5in,11in", &w, &h);
    EXPECT_EQ(paper_sizes->next->width, w);
    EXPECT_EQ(paper_sizes->next->height, h);
    EXPECT_EQ(diag_text.text(), "");
}

TEST_F(ConfigFile, CodeLineAfterAnotherLineIsIgnored) {
    CapturedDiag diag_text;
    // Even a comment between the two lines cuts the link to the paper. The code is dropped with a
    // warning and the run goes on.
    EXPECT_EQ(read("@ a4 210mm 297mm\n% a comment\n@+ lost\n"), std::nullopt);
    EXPECT_STREQ(paper_sizes->code, "");
    EXPECT_EQ(diag_text.text(), "quorv:  @+ in config files must immediately following a @ lines\n");
}

TEST_F(ConfigFile, EmptyPaperLineClearsTheList) {
    // The @ line with nothing but blanks removes the sizes read before it, a4 and a5, while b5
    // after it is kept.
    EXPECT_EQ(read("@ a4 210mm 297mm\n@ a5 148mm 210mm\n@   \n@ b5 176mm 250mm\n"), std::nullopt);
    EXPECT_EQ(paper_names(), (std::vector<std::string>{"b5"}));
}

TEST_F(ConfigFile, PrinterFilePaperOrder) {
    write("config.ps", "@ c1 1in 1in\n@ c2 2in 2in\n");
    write("quorv.ini", "@ u1 3in 3in\n");
    write("first.cfg", "@ gone 9in 9in\n@\n@ p1 4in 4in\n@ p2 5in 5in\n");
    write("second.cfg", "@ q1 6in 6in\n@ q2 7in 7in\n");
    // read_config(nullptr) chooses the file by printer_name: quorv.ini while none is set, then
    // first.cfg and second.cfg. The order of these calls matters, because a later printer file
    // goes ahead of an earlier one.
    EXPECT_EQ(run_status([] {
                  read_config("config.ps");
                  read_config(nullptr);
                  settings.printer_name = "first";
                  read_config(nullptr);
                  settings.printer_name = "second";
                  read_config(nullptr);
              }),
              std::nullopt);
    finish_paper_size_order();
    // The last printer file first, then earlier printer files, then the rest,
    // each in file order; the clearing line dropped only its own file's size.
    EXPECT_EQ(paper_names(), (std::vector<std::string>{"q1", "q2", "p1", "p2", "c1", "c2", "u1"}));
}

TEST_F(ConfigFile, PrinterNamedByTheEnvironmentIsAPrinterFile) {
    write("config.ps", "@ c1 1in 1in\n");
    write("envprinter.cfg", "@\n@ e1 2in 2in\n");
    read_config("config.ps");
    // No printer_name is set, yet the file counts as a printer's: its blank @ line leaves c1 in
    // place, and e1 goes ahead of c1 although it was read later.
    read_printer_config("envprinter.cfg");
    read_printer_config("absent.cfg");  // silently ignored
    finish_paper_size_order();
    EXPECT_EQ(paper_names(), (std::vector<std::string>{"e1", "c1"}));
}

TEST_F(ConfigFile, FileNamePrecedence) {
    write("quorv.ini", "b 7\n");
    write("named.cfg", "b 8\n");
    write("laser.cfg", "b 9\n");
    read_config(nullptr);
    EXPECT_EQ(settings.page_copies, 7);
    read_config("named.cfg");
    EXPECT_EQ(settings.page_copies, 8);
    settings.printer_name = "laser";
    // A printer name beats the file name passed in, so this call reads laser.cfg and gives 9 where
    // named.cfg would give 8.
    read_config("named.cfg");
    EXPECT_EQ(settings.page_copies, 9);
    // A missing ordinary file is ignored; a missing printer file ends the run.
    settings.printer_name = nullptr;
    EXPECT_EQ(run_status([] { read_config("absent.ini"); }), std::nullopt);
    settings.printer_name = "nosuch";
    CapturedDiag diag_text;
    EXPECT_EQ(run_status([] { read_config(nullptr); }), 1);
    EXPECT_EQ(diag_text.text(), "quorv: ! no such printer (can't find corresponding config file)\n");
}

// TEXFONTS has no empty element and replaces the configured path outright. VFFONTS begins with an
// empty element, which stands for the path from the configuration, so /conf/vf stays in front of
// /env/vf.
TEST_F(ConfigFile, EnvironmentOverridesConfiguration) {
    EXPECT_EQ(read("T /conf/tfm\nV /conf/vf\n"), std::nullopt);
    set_env("TEXFONTS", "/env/tfm");
    set_env("VFFONTS", ";/env/vf");
    // This call joins configuration and environment, so it comes after both have been set.
    setup_paths(1);
    EXPECT_STREQ(paths.tfmpath, "/env/tfm");
    EXPECT_STREQ(paths.vfpath, "/conf/vf;/env/vf");
}

TEST_F(ConfigFile, CommandLinesAndSecureMode) {
    // The command creates this file, so whether it exists tells if the command ran.
    std::string marker = tmp.path() + "/ran";
    EXPECT_EQ(read("E touch '" + marker + "'\n"), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(marker));
    // Without the removal, the file left by the first command would make the check after the
    // second one fail.
    std::filesystem::remove(marker);
    // Secure mode skips the command with a message, and the rest of the run goes on with no end
    // status.
    settings.secure = true;
    CapturedDiag diag_text;
    EXPECT_EQ(read("E touch '" + marker + "'\n"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(diag_text.text(), "quorv: quorv -R option used, which disables E in config\n");
}

TEST_F(ConfigFile, LongLinesAreReadInPieces) {
    // 1999 characters fit in one line.
    std::string w1999 = "W" + std::string(1998, 'm');
    EXPECT_EQ(read(w1999 + "\n"), std::nullopt);
    EXPECT_EQ(std::string(settings.config_message).size(), 1998u);
    // Longer: the rest is a line of its own; here a comment, there a key.
    EXPECT_EQ(read(w1999 + "% tail\n"), std::nullopt);
    EXPECT_EQ(std::string(settings.config_message), std::string(1998, 'm'));
    EXPECT_FALSE(settings.quiet);
    EXPECT_EQ(read(w1999 + "Q\n"), std::nullopt);
    EXPECT_TRUE(settings.quiet);
    // A very long bad line shows its first piece.
    CapturedDiag diag_text;
    EXPECT_EQ(read("?" + std::string(5000, 'x') + "\n"), 1);
    EXPECT_EQ(diag_text.text(), "quorv: Error in config file:\nquorv: ?" + std::string(1998, 'x') + "\n");
}

TEST_F(ConfigFile, LineEndings) {
    // Neither a carriage return before the newline nor a missing newline at the end of the file
    // may change a value. A line that holds only a carriage return counts as empty.
    EXPECT_EQ(read("b 3\r\nW  last line without newline"), std::nullopt);
    EXPECT_EQ(settings.page_copies, 3);
    EXPECT_STREQ(settings.config_message, "last line without newline");
    EXPECT_EQ(read("\r\n\nq\r\n"), std::nullopt);
    EXPECT_TRUE(settings.quiet);
}

TEST_F(ConfigFile, SplitLibraryWord) {
    struct Case {
        const char* word;
        const char* dirs;
        const char* names;
    };
    const Case cases[] = {
        {"/fli/;lib1;lib2", "/fli", "lib1;lib2"},
        {"/a/;/b\\;x;", "/a", "/b\\;x"},   // a backslash is a character of a name
        {"/only/dir/", "/only/dir", ""},
        {"core;;rest;", "", "core;rest"},
        {"/fli/:lib1:/tree//;lib2", "/fli;/tree!!", "lib1;lib2"},   // Unix separators and tree mark
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        std::vector<char> names(word.size() + 1);
        EXPECT_EQ(split_library_word(word.data(), names.data()), word.data());
        EXPECT_STREQ(word.c_str(), c.dirs) << c.word;
        EXPECT_STREQ(names.data(), c.names) << c.word;
    }
}

TEST_F(ConfigFile, LibraryLineSetsPathAndNames) {
    TempDir libs;
    make_dirs(libs.path() + "/sub");
    EXPECT_EQ(read("L " + libs.path() + "!/;mylib\n"), std::nullopt);
    EXPECT_EQ(std::string(paths.flipath), libs.path() + "!");
    EXPECT_STREQ(paths.fli_names, "mylib");
    ASSERT_EQ(listed_directories(paths.fli).size(), 2u);
    EXPECT_EQ(listed_directories(paths.fli)[1], libs.path() + "/sub/");
    // A line with only a directory: empty elements are dropped by the split,
    // so the directory replaces the previous path.
    EXPECT_EQ(read("L ;/more/\n"), std::nullopt);
    EXPECT_EQ(std::string(paths.flipath), "/more");
    EXPECT_STREQ(paths.fli_names, "");
}

TEST_F(ConfigFile, InstalledDefaultConfiguration) {
    std::string text = read_file(QUORV_SOURCE_DIR "/prologues/config.ps.in");
    ASSERT_FALSE(text.empty());
    CapturedDiag diag_text;
    ASSERT_EQ(read(text), std::nullopt) << diag_text.text();
    EXPECT_EQ(diag_text.text(), "");
    finish_paper_size_order();
    EXPECT_EQ(paper_names(),
              (std::vector<std::string>{"letter", "legal", "ledger", "a3", "a4", "a5", "b5", "unknown"}));
    // The last paper, unknown, carries no size, so its width and height must both be zero.
    PaperSize* last = paper_sizes;
    while (last->next) last = last->next;
    EXPECT_EQ(last->width, 0);
    EXPECT_EQ(last->height, 0);
    EXPECT_NE(std::string(paths.tfmpath).find("/usr/share/texmf/fonts/tfm!!"), std::string::npos);
    // The bitmap fonts of a TeX installation: 600 dpi, ljfour; the prologues
    // stay first on the header path, wherever the tree was installed.
    EXPECT_EQ(settings.hres, 600);
    EXPECT_EQ(settings.vres, 600);
    ASSERT_NE(settings.mf_mode, nullptr);
    EXPECT_STREQ(settings.mf_mode, "ljfour");
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(std::string(paths.headerpath).rfind(std::string(vrenk_root()) + "/data/quorv;", 0), 0u);

    // Every paper's setup code runs in Ghostscript without an error.
    if (!ghostscript_available()) GTEST_SKIP() << "Ghostscript not installed";
    std::string ps = "%!PS\n";
    for (PaperSize* p = paper_sizes; p; p = p->next) {
        std::string code = p->code;
        std::string setup;
        // The code is a newline and a line, repeated, so start sits on a newline and the line
        // begins one character later. With "\na4\nsecond line" the first turn has start 0 and end
        // 3 and takes a4; the second finds no further newline, takes the rest and stops. Lines
        // that begin with an exclamation mark are left out of the program.
        for (size_t start = 0; start < code.size();) {
            size_t end = code.find('\n', start + 1);
            std::string line = code.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (!line.empty() && line[0] != '!') setup += line + "\n";
            if (end == std::string::npos) break;
            start = end;
        }
        // save and restore keep the setup of one paper from reaching the next, and the short
        // stroke puts a mark on each page. One showpage for each paper makes the 8 pages expected
        // below.
        ps += "save\n" + setup + "0 0 moveto 10 10 lineto stroke showpage restore\n";
    }
    write_file(tmp.path() + "/papers.ps", ps);
    GhostscriptResult result = gs_bbox(tmp.path() + "/papers.ps");
    EXPECT_TRUE(result.ok()) << result.output;
    EXPECT_EQ(result.pages.size(), 8u);
}

TEST_F(ConfigFile, InstalledConfigurationFindsDebianFonts) {
    if (!std::filesystem::exists("/usr/share/texmf/fonts/tfm/public/lm/rm-lmr10.tfm"))
        GTEST_SKIP() << "lmodern not installed";
    ASSERT_EQ(read(read_file(QUORV_SOURCE_DIR "/prologues/config.ps.in")), std::nullopt);
    // The file is read first so that the searches below go through its paths.
    setup_paths(1);
    std::FILE* f = search(paths.tfm, "rm-lmr10.tfm", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(last_found_name(), "/usr/share/texmf/fonts/tfm/public/lm/rm-lmr10.tfm");
    close_file(f);
    // The font program is looked for on the header path, not on the TFM path that gave the
    // metrics.
    f = search(paths.header, "lmr10.pfb", "rb");
    ASSERT_NE(f, nullptr);
    close_file(f);
}

}  // namespace
}  // namespace quorv::test
