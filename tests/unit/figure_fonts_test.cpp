#include "resources/figure_fonts.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_map.hpp"
#include "fonts/font_records.hpp"
#include "output/document.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"
#include "support/pk_builder.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::run_status;
using test::TempDir;
using test::write_file;

// Keeps the list's order, so the tests also fix the order in which names were added.
std::vector<std::string> document_font_names() {
    std::vector<std::string> names;
    for (NameListEntry* e = document_fonts; e != nullptr; e = e->next) names.push_back(e->name);
    return names;
}

// Turns line breaks into blanks, so that the expected PostScript does not depend on where the
// output was broken into lines.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Figures in a directory of their own on the figure path, and cmr10 at
// 300 dpi (metrics and bitmaps) for the bitmap-font comments. The directory
// is also the current one, where the log of missing fonts goes.
class FigureFonts : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        // BitmapFontUsageTables calls SetUp again while the temporary directory is already
        // current. Saving the path a second time would lose the real one, and TearDown could not
        // go back to it.
        if (saved_cwd_.empty()) saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        settings.quiet = true;
        settings.no_font_generation = true;
        // With this factor a 10 point size, 655360 units, comes to about 41.5 pixels.
        dvi_state.pixel_factor = 300.0 / 72.27 / 65536;   // TeX's units at 300 dpi
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.size_tolerance = 66;
        dir_ = dir.path() + "/";
        paths.fig.dirs = {dir_.c_str()};
        paths.tfm.dirs = {dir_.c_str()};
        // For cmr10 at 300 dpi the pattern gives cmr10.300pk, the file written below. The string
        // is a member because paths.pkpath keeps pointing into it until TearDown.
        pk_pattern_ = dir_ + "%f.%d%p";
        paths.pkpath = pk_pattern_.c_str();
        section_state.fontmem = 100000;

        test::TfmSpec tfm;
        test::PkFile pk;
        // The tests count on the gaps in this set: 68 is absent, which shows what happens to a
        // code the font lacks, while 254 and 255 test the upper end.
        for (int code : {0, 1, 2, 3, 65, 66, 254, 255}) {
            tfm.chars.push_back({code, test::fix_one / 2, test::fix_one / 2});
            test::PkGlyph glyph(code, {"##", "##"});
            pk.glyphs.push_back(glyph);
        }
        write_file(dir.file("cmr10.tfm"), test::build_tfm(tfm));
        write_file(dir.file("cmr10.300pk"), test::build_pk(pk));
    }
    void TearDown() override {
        reset_run_state();
        // The test must leave the temporary directory before the dir member is destroyed, which
        // happens after TearDown.
        std::filesystem::current_path(saved_cwd_);
        paths.fig.dirs.clear();
        paths.tfm.dirs.clear();
        paths.pkpath = nullptr;
    }
    // Writes a figure and scans it; returns what the scan printed.
    std::string scan(const std::string& name, const std::string& text) {
        write_file(dir.file(name), text);
        // The capture is local, so the returned text holds the messages of this scan alone. The
        // status check means that a figure expected to be fatal cannot go through this helper.
        CapturedDiag diag;
        EXPECT_EQ(run_status([&] { scan_figure_fonts(name.c_str()); }), std::nullopt) << diag.text();
        return diag.text();
    }
    static FontDescriptor* font_named(const char* name, const char* area = "") {
        // The first match wins. New fonts go to the front of the list, so among several sizes of
        // one name this finds the newest.
        for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next)
            if (std::string(f->name) == name && std::string(f->area) == area) return f;
        return nullptr;
    }
    // Lists the codes marked as used on the page, in ascending order whatever the order in the
    // figure.
    static std::vector<int> charged_codes(const FontDescriptor* f) {
        std::vector<int> codes;
        for (int c = 0; c < 256; ++c)
            if (f->chars[c].flags & CF_PAGE) codes.push_back(c);
        return codes;
    }
    TempDir dir;
    std::string dir_, pk_pattern_;
    std::filesystem::path saved_cwd_;
};

TEST_F(FigureFonts, DscFontComments) {
    // A continuation line belongs to the comment just before it, so a title in between cuts the
    // list off. In resource lists the type word is read anew on each line, which is why a procset
    // line adds nothing but the font line after it does.
    struct Case {
        const char* what;
        std::string figure;
        std::vector<std::string> fonts;
    } cases[] = {
        {"font list and continuation",
         "%!PS-Adobe-3.0 EPSF-3.0\n%%DocumentFonts: Times-Roman  Helvetica\n%%+ Courier\n%%EndComments\n",
         {"Times-Roman", "Helvetica", "Courier"}},
        {"needed fonts", "%!PS\n%%DocumentNeededFonts: Symbol\n", {"Symbol"}},
        {"resources: fonts only",
         "%!PS\n%%DocumentNeededResources: font Times-Bold\n%%+ procset Foo 1 0\n%%+  font Symbol Courier\n",
         {"Times-Bold", "Symbol", "Courier"}},
        {"a resource list that begins with a procset",
         "%!PS\n%%DocumentNeededResources: procset X\n%%+ font Courier\n", {"Courier"}},
        {"continuation after another comment", "%!PS\n%%DocumentFonts: A\n%%Title: t\n%%+ B\n", {"A"}},
        {"comments end at the first program line", "%!PS\nnewpath\n%%DocumentFonts: Late\n", {}},
        {"tabs and DOS line ends", "%!PS\r\n%%DocumentFonts: A\tB \r\n%%+ C\r\n", {"A", "B", "C"}},
        {"Mac line ends", "%!PS\r%%DocumentFonts: A\r%%+ B\rnewpath\r", {"A", "B"}},
        {"no blank after the colon", "%!PS\n%%DocumentFonts:A\n", {}},
        {"a name only once", "%!PS\n%%DocumentFonts: A A\n%%+ A\n", {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scan adds to this list and skips names it already holds. Without the reset, the A of
        // one case would still be there in the next.
        document_fonts = nullptr;
        scan("f.eps", c.figure);
        EXPECT_EQ(document_font_names(), c.fonts);
    }
}

TEST_F(FigureFonts, FontsNotInTheMapWarnOncePerRun) {
    std::string first = scan("a.eps", "%!PS\n%%DocumentFonts: Palatino-Roman Courier\n");
    EXPECT_EQ(first,
              "quorv: Font Palatino-Roman used in file a.eps is not in the mapping file.\n"
              "quorv: Font Courier used in file a.eps is not in the mapping file.\n");
    // The list is not cleared here: Courier was reported for a.eps, so b.eps neither warns nor
    // adds it again.
    EXPECT_EQ(scan("b.eps", "%!PS\n%%DocumentFonts: Courier\n"), "");
    EXPECT_EQ(document_font_names(), (std::vector<std::string>{"Palatino-Roman", "Courier"}));
}

// A font list deferred to the trailer is read from the last 4096 bytes,
// after the %%Trailer line.
TEST_F(FigureFonts, AtendFontsComeFromTheTrailer) {
    // At 31 bytes a line the body takes 12400 bytes, so the header comments lie well outside the
    // last 4096 bytes. NotThis lies inside them but ahead of the %%Trailer line.
    std::string body;
    for (int i = 0; i < 400; ++i) body += "0 0 moveto 10 10 lineto stroke\n";
    // A font comment in the body before the trailer does not count.
    std::string figure = "%!PS-Adobe-3.0\n%%DocumentFonts: (atend)\n%%EndComments\n" + body +
                         "%%DocumentFonts: NotThis\n%%Trailer\n%%DocumentFonts: Helvetica\n%%+ Courier\nshowpage\n"
                         "%%+ Symbol\n%%EOF\n";
    // The flag makes the scan print its progress notes. It is global, so it is cleared right after
    // the scan to keep later messages free of them.
    debug_flags = D_FONTS;
    std::string messages = scan("late.eps", figure);
    debug_flags = 0;
    // Symbol counts although showpage stands before its continuation line: in the trailer a
    // program line does not end the search, as it does in the header.
    EXPECT_EQ(document_font_names(), (std::vector<std::string>{"Helvetica", "Courier", "Symbol"}));
    EXPECT_NE(messages.find("Checking for fonts in 'late.eps'\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("Checking for (atend) fonts in 'late.eps'\n"), std::string::npos);
    EXPECT_NE(messages.find("Adding font 'Helvetica' from included postscript file 'late.eps'.\n"),
              std::string::npos);

    // A short file, and resources deferred the same way.
    document_fonts = nullptr;
    // The whole figure is shorter than 4096 bytes, so reading its tail must cope with a start
    // before the beginning of the file.
    scan("short.eps", "%!PS\n%%DocumentNeededResources: (atend)\nshowpage\n%%Trailer\n"
                      "%%DocumentNeededResources: font Times-Italic\n");
    EXPECT_EQ(document_font_names(), std::vector<std::string>{"Times-Italic"});

    // No trailer at all: nothing, and a note when tracing.
    document_fonts = nullptr;
    debug_flags = D_FONTS;
    messages = scan("none.eps", "%!PS\n%%DocumentFonts: (atend)\nshowpage\n%%DocumentFonts: X\n");
    debug_flags = 0;
    EXPECT_EQ(document_font_names(), std::vector<std::string>{});
    EXPECT_NE(messages.find("Did not find %%Trailer in included file 'none.eps'.\n"), std::string::npos)
        << messages;
}

TEST_F(FigureFonts, BitmapFontUsageTables) {
    // A table is a two-digit hexadecimal start code, a colon, and digits that each cover four
    // codes, highest bit first. In 40:48 the 4 is 0100 and picks 0x41, or 65, and the 8 is 1000
    // and picks 0x44, or 68. For fe:ff only 254 and 255 remain of the eight codes the digits
    // cover.
    struct Case {
        const char* table;
        std::vector<int> codes;
        int counted;  // characters counted on the page, the font has them or not
    } cases[] = {
        {"41:8", {65}, 1},
        {"00:F", {0, 1, 2, 3}, 4},
        {"41:c", {65, 66}, 2},
        {"40:48", {65}, 2},        // 68 is no character of the font
        {"fe:ff", {254, 255}, 2},  // codes stop at 255
        {"41:8\r", {65}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The reset also drops the settings the fixture made, so SetUp has to follow it before
        // anything is scanned.
        reset_run_state();
        SetUp();
        // A start above zero shows that the scan adds to the page's count and does not overwrite
        // it.
        section_state.chars_on_page = 5;
        std::string messages =
            scan("f.eps", std::string("%!PS\n%*Font: cmr10 9.96265 9.96265 ") + c.table + "\n%%EndComments\n");
        FontDescriptor* f = font_named("cmr10");
        ASSERT_NE(f, nullptr) << messages;
        EXPECT_EQ(charged_codes(f), c.codes);
        EXPECT_EQ(section_state.chars_on_page, 5 + c.counted);
        // The figure gives its size in PostScript points, 72 to the inch, and the record holds
        // TeX's units: 9.96265 * 72.27 / 72 * 65536 is about 655360, or 10 TeX points. The
        // tolerance takes up the rounding.
        EXPECT_NEAR(f->scaled_size, 655360, 2);
        EXPECT_STREQ(f->scale_name, "9.96265");
        EXPECT_TRUE(f->ps_flags & 4);
        EXPECT_NE(f->section_number, 0);
    }
    EXPECT_TRUE(prologue_needs.needs_figure_fonts_header);
}

TEST_F(FigureFonts, DamagedBitmapFontComments) {
    // The text before each message is the part of the comment that could not be used. Errors in
    // the table repeat only the table, while errors in a size repeat everything after the colon.
    // Sizes must be positive numbers with nothing attached, so 0, nan and 10pt are turned down.
    // None of this is fatal, as scan checks.
    struct Case {
        const char* comment;
        const char* messages;
    } cases[] = {
        {"cmr10 9.96265 9.96265 4:8", "4:8\nquorv: Bad syntax in included font usage table\n"},
        {"cmr10 9.96265 9.96265 41-8", "41-8\nquorv: Bad syntax in included font usage table\n"},
        {"cmr10 9.96265 9.96265 41:8 42:8", "41:8 42:8\nquorv: Bad syntax in included font usage table\n"},
        {"cmr10 9.96265 9.96265", "\nquorv: Bad syntax in included font usage table\n"},
        {"cmr10 0 10 41:8", " cmr10 0 10 41:8\nquorv: No scaled size for included font\n"},
        {"cmr10", " cmr10\nquorv: No scaled size for included font\n"},
        {"", "\nquorv: No scaled size for included font\n"},
        {"cmr10 10pt 10 41:8", " cmr10 10pt 10 41:8\nquorv: No scaled size for included font\n"},
        {"cmr10 10 0 41:8", " cmr10 10 0 41:8\nquorv: No design size for included font\n"},
        {"cmr10 nan 10 41:8", " cmr10 nan 10 41:8\nquorv: No scaled size for included font\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        std::string comment = c.comment;
        // The blank is added only when there is text after it, so the empty case is a bare
        // "%*Font:" with nothing behind the colon.
        std::string text = "%!PS\n%*Font:" + (comment.empty() ? comment : " " + comment) + "\n";
        std::string messages = scan("f.eps", text);
        EXPECT_EQ(messages, c.messages);
    }
    // A comment without sizes makes no font; one with a bad table does.
    FontDescriptor* f = font_named("cmr10");
    ASSERT_NE(f, nullptr);
    // Even "41:8 42:8", whose first half is well formed, may charge nothing: a table is checked in
    // full before any of its characters count.
    EXPECT_EQ(charged_codes(f), std::vector<int>{});
}

// Figures share fonts by name, directory and size; the sizes of one name
// share a slot and one definition.
TEST_F(FigureFonts, IncludedFontTableAndItsDefinitions) {
    // fontmem is a budget that shrinks as fonts are registered, so a cost shows as a lower value
    // afterwards.
    int32_t before = section_state.fontmem;
    scan("a.eps", "%!PS\n%*Font: cmr10 9.96265 9.96265 41:8\n");
    int32_t after_first = section_state.fontmem;
    FontDescriptor* ten = font_named("cmr10");
    ASSERT_NE(ten, nullptr);
    scan("b.eps", "%!PS\n%*Font: cmr10 9.96265 9.96265 42:8\n%*Font: cmr10 6.97385 6.97385 41:8\n");
    // The new size stands at the head of the list, and its figure_link leads to the older size.
    // That chain is what puts 6.97385 before 9.96265 in the definition below.
    FontDescriptor* seven = fonts.font_list;
    ASSERT_NE(seven, ten);
    EXPECT_STREQ(seven->name, "cmr10");
    EXPECT_EQ(seven->scaled_size, 458752);
    EXPECT_EQ(seven->figure_link, ten);
    int font_count = 0;
    for (FontDescriptor* f = fonts.font_list; f != nullptr; f = f->next) ++font_count;
    EXPECT_EQ(font_count, 2);
    EXPECT_EQ(charged_codes(ten), (std::vector<int>{65, 66}));
    // The slot (name and area plus 40) and each registered size (20) are
    // charged beside the fonts' own costs; charging ten again costs nothing.
    EXPECT_LT(after_first, before - (5 + 40 + 20));

    // Both were downloaded in this section: one definition, newest first.
    ten->ps_flags = seven->ps_flags = 1;
    ten->section_number = 1;
    seven->section_number = 2;
    {
        CapturedOutput output;
        write_included_fonts();
        // The definition is the font name, a size and font pair for each downloaded size, the
        // number of pairs, and fstore. The count has to match the pairs, as the next check shows
        // with one size left out.
        EXPECT_EQ(one_line(output.text()), "/cmr10 6.97385 /Fb 9.96265 /Fa 2 fstore");
    }
    // Only the sizes downloaded in this section are named.
    seven->ps_flags = 0;
    {
        CapturedOutput output;
        write_included_fonts();
        EXPECT_EQ(one_line(output.text()), "/cmr10 9.96265 /Fa 1 fstore");
    }
    ten->ps_flags = 0;
    CapturedOutput output;
    write_included_fonts();
    // With no size downloaded, the name must not appear either, not even with a count of 0.
    EXPECT_EQ(output.text(), "");
}

// A DVI font of the same name and size is shared and gets the size text.
TEST_F(FigureFonts, DviFontSharedWithAFigure) {
    // Stands in for a font the DVI file defined at 10 points. The figure's 9.96265 comes to the
    // same size, so the scan must find this record; an unchanged list head shows that it made no
    // second one.
    FontDescriptor* dvi_font = new_font(0, 655360, 655360, "cmr10", "");
    dvi_font->next = fonts.font_list;
    fonts.font_list = dvi_font;
    scan("a.eps", "%!PS\n%*Font: cmr10 9.96265 9.96265 41:8\n");
    EXPECT_EQ(fonts.font_list, dvi_font);
    EXPECT_STREQ(dvi_font->scale_name, "9.96265");
    EXPECT_EQ(charged_codes(dvi_font), std::vector<int>{65});
    // Registered once: a second figure does not chain it to itself.
    scan("b.eps", "%!PS\n%*Font: cmr10 9.96265 9.96265 42:4\n");
    EXPECT_EQ(dvi_font->figure_link, nullptr);
}

TEST_F(FigureFonts, NamesThatAreNoSimpleWords) {
    scan("a.eps", "%!PS\n%*Font: fonts/cmr10 9.96265 9.96265 41:8\n"
                  "%*Font: c(m)r10 9.96265 9.96265 41:8\n");
    // The directory part is split off into the area, so the lookup needs both pieces; the
    // definition joins them again.
    FontDescriptor* with_area = font_named("cmr10", "fonts/");
    FontDescriptor* odd = font_named("c(m)r10");
    ASSERT_NE(with_area, nullptr);
    ASSERT_NE(odd, nullptr);
    with_area->ps_flags = odd->ps_flags = 1;
    with_area->section_number = 1;
    odd->section_number = 2;
    CapturedOutput output;
    write_included_fonts();
    // A slash or a parenthesis cannot be part of a name written as /name, so such names go out as
    // strings turned into names by cvn, with their parentheses escaped. Each has a definition of
    // its own, as the two names differ.
    EXPECT_EQ(one_line(output.text()),
              "(fonts/cmr10) cvn 9.96265 /Fa 1 fstore (c\\(m\\)r10) cvn 9.96265 /Fb 1 fstore");
}

TEST_F(FigureFonts, AHundredNamesAtMost) {
    std::string figure = "%!PS\n";
    for (int i = 0; i < 100; ++i) figure += "%*Font: f" + std::to_string(i) + " 10 10 41:8\n";
    write_file(dir.file("many.eps"), figure);
    CapturedDiag diag;
    EXPECT_EQ(run_status([] { scan_figure_fonts("many.eps"); }), std::nullopt);
    // f0 at a new size needs no new slot, since sizes of one name share it. The name g would be
    // the 101st and stops the run. The scans are called directly because the helper expects a
    // normal end.
    write_file(dir.file("more.eps"), "%!PS\n%*Font: f0 12 12 41:8\n%*Font: g 10 10 41:8\n");
    EXPECT_EQ(run_status([] { scan_figure_fonts("more.eps"); }), 1);
    EXPECT_NE(diag.text().find("quorv: ! Too many fonts in included psfiles\n"), std::string::npos);
}

TEST_F(FigureFonts, VmUsage) {
    // The larger of the two numbers counts, and several comments add up: 100 200 and 5 1 give 200
    // + 5 = 205. A comment without a usable number leaves the count alone and warns.
    struct Case {
        std::string lines;
        int chars_on_page;
        bool warned;
    } cases[] = {
        {"%%VMusage: 1000 2000\n", 10 + 2000, false},
        {"%%VMusage: 3000 2000\n", 10 + 3000, false},
        {"%%VMusage: 700\n", 10 + 700, false},
        {"%%VMusage: 100 200\n%%VMusage: 5 1\n", 10 + 205, false},
        {"%%VMusage:\n", 10, true},
        {"%%VMusage\n", 10, true},
        {"%%VMusage: x\n", 10, true},
        // The usage replaces what the figure's own characters added.
        {"%*Font: cmr10 10 10 00:f\n%%VMusage: 50 60\n", 10 + 60, false},
        {"%*Font: cmr10 10 10 00:f\n", 10 + 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // Only the count is put back between cases; the fonts stay. The last case still adds 4
        // although the case before read the same table, so characters charged earlier are counted
        // again.
        section_state.chars_on_page = 10;
        std::string messages = scan("vm.eps", "%!PS\n" + c.lines);
        EXPECT_EQ(section_state.chars_on_page, c.chars_on_page);
        EXPECT_EQ(messages.find("quorv: Missing data in VMusage comment\n") != std::string::npos, c.warned)
            << messages;
    }
}

// A name that begins with a backquote is a command whose output is read;
// secure mode runs none.
TEST_F(FigureFonts, CommandFigures) {
    std::string marker = dir.file("ran");
    // The file made by touch shows whether the command ran at all. The shell's printf halves the
    // doubled percent signs, so the output begins with %!PS and a %%DocumentFonts comment.
    std::string command = "`touch " + marker + "; printf '%%!PS\\n%%%%DocumentFonts: FromCommand\\n'";
    // The secure run has to come first: once the other run has made the marker file, its absence
    // could no longer be checked.
    settings.secure = true;
    scan_figure_fonts(command.c_str());
    EXPECT_TRUE(test::read_file(marker).empty() && access(marker.c_str(), F_OK) != 0);
    EXPECT_EQ(document_font_names(), std::vector<std::string>{});
    settings.secure = false;
    // FromCommand is not in the font map, so the scan prints a warning; the capture keeps it out
    // of the test's output.
    CapturedDiag diag;
    scan_figure_fonts(command.c_str());
    EXPECT_EQ(access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(document_font_names(), std::vector<std::string>{"FromCommand"});
}

TEST_F(FigureFonts, MissingFigureIsSkippedSilently) {
    CapturedDiag diag;
    EXPECT_EQ(run_status([] { scan_figure_fonts("no-such-figure.eps"); }), std::nullopt);
    EXPECT_EQ(diag.text(), "");
}

// A figure font that the font map knows sends its download file.
TEST_F(FigureFonts, MappedFontsSendTheirFiles) {
    write_file(dir.file("test.map"), "ptmr8r Times-Roman <ptmr8r.pfa\nmyfont My-Font <a.enc <b.pro <c.pro\n");
    write_file(dir.file("ptmr8r.pfa"), "%!PS-AdobeFont-1.0: Times-Roman\n");
    for (const char* name : {"a.enc", "b.pro", "c.pro"}) write_file(dir.file(name), "% file\n");
    // The fixture does not clear these two paths, so the test empties them itself at the end.
    paths.config.dirs = {dir_.c_str()};
    paths.header.dirs = {dir_.c_str()};
    std::string map = dir.file("test.map");
    read_font_map(map.c_str());
    ASSERT_NE(find_resident_by_ps_name("Times-Roman"), nullptr);
    scan("a.eps", "%!PS\n%%DocumentFonts: Times-Roman My-Font\n");
    std::vector<std::pair<std::string, std::string>> headers;
    for (NameListEntry* e = header_list; e != nullptr; e = e->next)
        headers.emplace_back(e->name, e->font_name != nullptr ? e->font_name : "");
    // Files follow the order of the fonts in the figure and, within a font, the order on its map
    // line. Only the encoding file carries the name of its font; a null font_name is shown as an
    // empty string.
    EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{
                           {"ptmr8r.pfa", ""}, {"a.enc", "My-Font"}, {"b.pro", ""}, {"c.pro", ""}}));
    paths.config.dirs.clear();
    paths.header.dirs.clear();
}

}  // namespace
}  // namespace quorv
