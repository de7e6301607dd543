#include "output/document.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_input.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "output/headers.hpp"
#include "resources/hyperlinks.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::read_file;
using test::run_status;
using test::TempDir;
using test::write_file;

// The newline at the end of the text yields no extra element, while an empty line in the middle
// does: "a\n\nb\n" gives "a", "" and "b". Indexes therefore match the line positions in the file.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Pointers into header_dir_, output_ and args are handed to global state, so these are members:
// they stay valid through the test body and TearDown.
class Document : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
        section_state.total_pages = 1;
        section.page_count = 1;
        // The comment starts with a space of its own, which is why the expected %QUORVSource line
        // has two spaces after the colon.
        std::snprintf(dvi_state.dvi_comment, sizeof dvi_state.dvi_comment, " TeX output 2024.01.01:1200");
        header_dir_ = dir.path() + "/";
        paths.header.dirs = {header_dir_.c_str()};
        // A small real header file, so that begin_document has something to find and copy; tests
        // look for its text between the BeginProcSet and EndProcSet lines.
        write_file(dir.file("tex.pro"), "/TeXDict 10 dict def\n");
        add_header("tex.pro");
        output_ = dir.file("out.ps");
        settings.output_name = output_.c_str();
        document_source.argc = static_cast<int>(args.size());
        document_source.argv = args.data();
        document_source.dvi_name = "paper.dvi";
    }
    void TearDown() override {
        // A test that stopped halfway may leave its document open. It is finished here, inside
        // run_status so that a fatal error while closing is taken as a status, and before the
        // member strings go away.
        if (document_is_open()) run_status([] { end_document(); });
        paths.header.dirs.clear();
        // Some tests point this at a PaperSize on their own stack, which is gone by now.
        paper_sizes = nullptr;
    }
    // The whole document of one section with one setup.
    std::string document() {
        // The file is read only after end_document, when the closing lines are written and the
        // stream is finished with.
        begin_document(&section);
        write_setup();
        end_document();
        return read_file(output_);
    }
    TempDir dir;
    std::string header_dir_, output_;
    Section section;
    std::vector<char*> args = {const_cast<char*>("quorv"), const_cast<char*>("paper")};
};

TEST_F(Document, DefaultHeader) {
    std::vector<std::string> lines = lines_of(document());
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0");
    EXPECT_EQ(lines[1], "%%Creator: quorv " QUORV_VERSION);
    EXPECT_EQ(lines[2], "%%Title: paper.dvi");
    EXPECT_EQ(lines[3].substr(0, 16), "%%CreationDate: ");
    // 16 is the length of the "%%CreationDate: " label and 24 that of a date in ctime form without
    // its newline, such as "Mon Jan  1 12:00:00 2024". The date itself changes from run to run, so
    // only its length is checked.
    EXPECT_EQ(lines[3].size(), 16u + 24u);
    EXPECT_EQ(lines[4], "%%Pages: 1");
    EXPECT_EQ(lines[5], "%%PageOrder: Ascend");
    EXPECT_EQ(lines[6], "%%BoundingBox: 0 0 612 792");
    EXPECT_EQ(lines[7], "%%EndComments");
    EXPECT_EQ(lines[8], "%QUORVCommandLine: quorv paper");
    EXPECT_EQ(lines[9], "%QUORVParameters: dpi=300");
    EXPECT_EQ(lines[10], "%QUORVSource:  TeX output 2024.01.01:1200");
    EXPECT_EQ(lines[11], "%%BeginProcSet: tex.pro");
    std::string text = read_file(output_);
    EXPECT_NE(text.find("/TeXDict 10 dict def\n\n%%EndProcSet\n%%EndProlog\n%%BeginSetup\n%%Feature: *Resolution 300dpi\n"
                        "TeXDict begin\n%%EndSetup\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\nuserdict /end-hook known{end-hook}if\n%%EOF\n")) << text;
    EXPECT_FALSE(document_is_open());
}

TEST_F(Document, ReversedPagesAndResolution) {
    settings.reverse = true;
    section_state.total_pages = 5;
    settings.hres = 300;
    settings.vres = 600;
    settings.compress = true;
    settings.remove_comments = true;
    std::string text = document();
    // The page order shows twice, as -1 after the page count and as Descend on its own line; both
    // must follow settings.reverse.
    EXPECT_NE(text.find("\n%%Pages: 5 -1\n%%PageOrder: Descend\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n%QUORVParameters: dpi=300x600, compressed, comments removed\n"), std::string::npos);
    EXPECT_NE(text.find("\n%%Feature: *Resolution 300x600dpi\n"), std::string::npos);
}

TEST_F(Document, SeparateFilesCountTheirSection) {
    settings.separate_files = true;
    settings.page_copies = 2;
    // A lone section is repeated by section output: three times here.
    section_state.section_copies = 3;
    section.page_count = 4;
    section_state.total_pages = 99;
    EXPECT_NE(document().find("\n%%Pages: 24\n"), std::string::npos);
}

TEST_F(Document, NoComments) {
    settings.no_comments = true;
    std::string text = document();
    std::vector<std::string> lines = lines_of(text);
    EXPECT_EQ(lines[0], "%!PS (but not EPSF; comments have been disabled)");
    EXPECT_EQ(lines[1], "%QUORVCommandLine: quorv paper");
    EXPECT_EQ(lines[2], "%QUORVParameters: dpi=300");
    EXPECT_EQ(lines[3].substr(0, 14), "%QUORVSource: ");
    // Searching for the double percent sign covers the whole file, so the procset, setup and
    // closing comments must be gone too, not just the header ones. The lines with a single percent
    // sign remain.
    EXPECT_EQ(text.find("%%"), std::string::npos) << text;
}

TEST_F(Document, CommandLineQuotingAndContinuation) {
    std::vector<std::string> words = {"quorv", "my paper.dvi", "tab\there", "-o", "out.ps"};
    // Twelve words of 7 to 11 characters, from "-hx.pro" to "-hxxxxx.pro", make the command line
    // long enough to need continuation lines.
    for (int i = 0; i < 12; ++i) words.push_back("-h" + std::string(static_cast<size_t>(i % 5 + 1), 'x') + ".pro");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    document_source.argc = static_cast<int>(argv.size());
    document_source.argv = argv.data();
    std::string text = document();
    size_t from = text.find("%QUORVCommandLine:");
    size_t to = text.find("\n%QUORVParameters:");
    std::vector<std::string> lines = lines_of(text.substr(from, to - from));
    ASSERT_GE(lines.size(), 2u);
    // The compared text is exactly 60 characters long: 18 for the label, then 6, 15, 11, 3 and 7
    // for the words, each with its leading space and any quotes. Words with a space or a tab are
    // quoted, the others are not.
    EXPECT_EQ(lines[0].substr(0, 60), "%QUORVCommandLine: quorv \"my paper.dvi\" \"tab\there\" -o out.ps");
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 72u) << lines[i];
        if (i > 0) {
            EXPECT_EQ(lines[i].substr(0, 3), "%+ ");
        }
        // The first line loses its 18-character label, the others just "%+". The space after "%+"
        // is kept as the separator before the next word, so the joined text has one space before
        // each word, like the expected string.
        joined += i == 0 ? lines[i].substr(18) : lines[i].substr(2);
    }
    std::string expected;
    for (const std::string& w : words) expected += w.find_first_of(" \t") != std::string::npos ? " \"" + w + "\"" : " " + w;
    EXPECT_EQ(joined, expected);
}

TEST_F(Document, CommandLineBreaksAtColumn72) {
    // 18 + " quorv" (6) + " " + 47 characters = 72 fits; one more does not.
    std::string fits(47, 'a'), over(48, 'b');
    for (std::string* word : {&fits, &over}) {
        char* argv[] = {const_cast<char*>("quorv"), word->data()};
        document_source.argc = 2;
        document_source.argv = argv;
        reset_document();
        // The source is filled in again after reset_document, so the header prints this pass's
        // argv whatever the reset does to it.
        document_source.argc = 2;
        document_source.argv = argv;
        reset_paper();
        std::string text = document();
        // With 48 characters the line would reach 18 + 6 + 1 + 48 = 73, so the whole word moves to
        // a continuation line. Both forms are looked for and each is expected for one word only,
        // which catches a break that comes too early as well as one too late.
        bool broken = text.find("%QUORVCommandLine: quorv\n%+ " + *word + "\n") != std::string::npos;
        bool whole = text.find("%QUORVCommandLine: quorv " + *word + "\n") != std::string::npos;
        EXPECT_EQ(broken, word == &over);
        EXPECT_EQ(whole, word == &fits);
    }
}

TEST_F(Document, LandscapeSaveRestoreControlD) {
    settings.landscape = true;
    settings.save_restore = true;
    settings.send_ctrl_d = true;
    settings.manual_feed = true;
    settings.uncollated_copies = 3;
    std::string text = document();
    EXPECT_NE(text.find("\n%%Orientation: Landscape\n%%BoundingBox: 0 0 612 792\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n/SafetyEnclosure save def\n%%BeginProcSet: tex.pro\n"), std::string::npos);
    EXPECT_NE(text.find("%%Feature: *ManualFeed True\nTeXDict begin\n@manualfeed @landscape 3 @copies\n%%EndSetup\n"),
              std::string::npos)
        << text;
    // The restore must come after the end-hook line and before the EOF comment, and the control-D
    // is the very last byte, after the final newline.
    EXPECT_TRUE(text.ends_with("\nSafetyEnclosure restore\n%%EOF\n\x04")) << text;
}

TEST_F(Document, NoHeaders) {
    settings.send_headers = false;
    EXPECT_EQ(document().find("%%BeginProcSet"), std::string::npos);
}

TEST_F(Document, PaperCodeAndDocumentFonts) {
    // Lines of the paper code that begin with "!" belong in the header comments, without the mark
    // and the space after it; the rest goes into the setup. Read as scaled points (65536 to a
    // point, 72.27 points to an inch), the size is about 595.28 by 841.89 units of 1/72 inch,
    // which the expected box rounds up to 596 by 842.
    PaperSize a4{"a4", 39158280, 55380996, "\n! %%DocumentPaperSizes: a4\n/a4 where {pop a4} if\n!%%Other", nullptr};
    paper_sizes = &a4;
    for (const char* font : {"Times-Roman", "Helvetica-BoldOblique", "Courier-BoldOblique", "Palatino-Italic",
                             "NewCenturySchlbk-Roman"})
        add_name(font, &document_fonts);
    std::string text = document();
    // The first three fonts bring the line to 70 characters; Palatino-Italic would make it 86, so
    // it starts a "%%+" line.
    EXPECT_NE(text.find("%%BoundingBox: 0 0 596 842\n"
                        "%%DocumentFonts: Times-Roman Helvetica-BoldOblique Courier-BoldOblique\n"
                        "%%+ Palatino-Italic NewCenturySchlbk-Roman\n"
                        "%%DocumentPaperSizes: a4\n%%Other\n%%EndComments\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("%%Feature: *Resolution 300dpi\nTeXDict begin\n/a4 where {pop a4} if\n%%EndSetup\n"),
              std::string::npos)
        << text;
}

TEST_F(Document, SeveralSectionsInOneFile) {
    PaperSize a4{"a4", 39158280, 55380996, "\na4", nullptr};
    paper_sizes = &a4;
    settings.several_sections_in_one_file = true;
    begin_document(&section);
    write_setup();
    // Ends the dictionary that the first section's setup opened, so that the second setup starts
    // from the same level.
    emit_token("end");
    write_setup();
    end_document();
    std::string text = read_file(output_);
    EXPECT_TRUE(text.starts_with("%!PS (but not EPSF because of memory limits)\n%%Creator:")) << text;
    // The paper code stands in the document's setup and is not repeated for the first section, but
    // the second section gets it again. The setup block closes its own TeXDict with "end" before
    // the first section begins.
    EXPECT_NE(text.find("\n%%EndProlog\n%%BeginSetup\n%%Feature: *Resolution 300dpi\n"
                        "TeXDict begin\na4\nend\n%%EndSetup\n%QUORVBeginSection\nTeXDict begin\n"
                        "end\n%QUORVBeginSection\nTeXDict begin\na4\n"),
              std::string::npos)
        << text;
    // The search resumes one character past the first match, so a hit would mean a second prolog.
    EXPECT_EQ(text.find("%%EndProlog", text.find("%%EndProlog") + 1), std::string::npos);
}

TEST_F(Document, Epsf) {
    settings.try_epsf = true;
    // This function supplies the bounding box of the section; its text must reach the header
    // unchanged, in place of the paper size.
    epsf_box_for_section = [](const Section*) -> const char* { return "71 700 100 731"; };
    std::string text = document();
    EXPECT_TRUE(text.starts_with("%!PS-Adobe-2.0 EPSF-2.0\n")) << text;
    EXPECT_NE(text.find("\n%%BoundingBox: 71 700 100 731\n"), std::string::npos);
    EXPECT_EQ(text.find("%%Pages"), std::string::npos);
}

TEST_F(Document, EpsfNotPossible) {
    settings.try_epsf = true;
    CapturedDiag diag;
    // No box function is set by this test. The request for EPSF then costs only a message, and the
    // ordinary header with its page count is written.
    std::string text = document();
    EXPECT_TRUE(text.starts_with("%!PS-Adobe-2.0\n"));
    EXPECT_NE(text.find("%%Pages: 1\n"), std::string::npos);
    EXPECT_EQ(diag.text(), "quorv: We tried, but couldn't make it EPSF.\n");
}

TEST_F(Document, OpenOnlyWhileOpen) {
    EXPECT_FALSE(document_is_open());
    begin_document(&section);
    EXPECT_TRUE(document_is_open());
    end_document();
    EXPECT_FALSE(document_is_open());
    end_document();  // a second call does nothing
    EXPECT_EQ(out.stream, nullptr);
}

TEST_F(Document, FatalErrorFinishesTheDocument) {
    CapturedDiag diag;
    EXPECT_EQ(run_status([&] {
                  begin_document(&section);
                  emit_token("partial");
                  report_error("! something broke");
              }),
              1);
    EXPECT_FALSE(document_is_open());
    // The token written before the error is kept, and the closing lines follow it as in a normal
    // end.
    EXPECT_TRUE(read_file(output_).ends_with("partial\nuserdict /end-hook known{end-hook}if\n%%EOF\n"));
}

// A fatal error inside a page, or inside a section of a file of several,
// closes what they opened, so that the closing lines (and the restore of
// -s) meet the state they were written for.
TEST_F(Document, FatalErrorClosesThePageAndTheSection) {
    // The closing text shows the order: "eop" for an open page, then "eos" for a section's save,
    // then one "end" for the open dictionary, so what was opened last is closed first. With
    // nothing open, the closing lines follow "partial" directly.
    struct Case { bool page, section_save; int dictionaries; const char* closing; };
    const Case cases[] = {
        {true, false, 1, "partial eop end\nuserdict"},
        {true, true, 1, "partial eop eos end\nuserdict"},
        {false, false, 1, "partial end\nuserdict"},
        {false, false, 0, "partial\nuserdict"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh run state and output name, as the fatal error ended the previous
        // document. Settings must be made after this call, which resets them.
        SetUp();
        settings.save_restore = true;
        CapturedDiag diag;
        EXPECT_EQ(run_status([&] {
                      begin_document(&section);
                      emit_token("partial");
                      out.page_open = c.page;
                      out.section_save_open = c.section_save;
                      out.open_dictionaries = c.dictionaries;
                      report_error("! something broke");
                  }),
                  1);
        std::string text = read_file(output_);
        EXPECT_TRUE(text.ends_with(std::string(c.closing) + " /end-hook known{end-hook}if\nSafetyEnclosure restore\n%%EOF\n"))
            << text.substr(text.size() - 120);
        // Closing must also clear these marks, or a later document would start by believing that
        // something is still open.
        EXPECT_FALSE(out.page_open || out.section_save_open || out.open_dictionaries != 0);
    }
}

TEST_F(Document, FatalErrorWhileCopyingHeaders) {
    add_header("missing.pro");
    CapturedDiag diag;
    EXPECT_EQ(run_status([&] { begin_document(&section); }), 1);
    EXPECT_EQ(diag.text(), "quorv: ! Couldn't find header file missing.pro\n");
    // The error comes while begin_document is still copying, yet the file gets its last line: the
    // output is already open at that point and has to be finished.
    EXPECT_TRUE(read_file(output_).ends_with("%%EOF\n"));
}

TEST_F(Document, DiskFull) {
    // On Linux this device can be opened but refuses writes with "no space left". Buffered output
    // may hide that until a flush or the close, so the run covers all three calls.
    settings.output_name = "/dev/full";
    CapturedDiag diag;
    EXPECT_EQ(run_status([&] {
                  begin_document(&section);
                  write_setup();
                  end_document();
              }),
              1);
    EXPECT_EQ(diag.text(), "quorv: Problems with file writing; probably disk full.\n");
    EXPECT_FALSE(document_is_open());
    EXPECT_EQ(out.stream, nullptr);
}

TEST_F(Document, OutputIntoAPipe) {
    for (const char* mark : {"!", "|"}) {
        std::string target = dir.file(std::string("piped") + (mark[0] == '!' ? "1" : "2") + ".ps");
        std::string name = std::string(mark) + "cat > '" + target + "'";
        settings.output_name = name.c_str();
        reset_paper();
        begin_document(&section);
        EXPECT_TRUE(output_is_pipe);
        write_setup();
        end_document();
        EXPECT_FALSE(output_is_pipe);
        // The file is read straight after end_document, which therefore has to wait until the
        // command has finished.
        std::string text = read_file(target);
        EXPECT_TRUE(text.starts_with("%!PS-Adobe-2.0\n")) << mark;
        EXPECT_TRUE(text.ends_with("%%EOF\n")) << mark;
    }
}

// A document the command did not take is no success, nor one into a command
// that is not there.
TEST_F(Document, FailingPipeCommandEndsTheRunWithStatusOne) {
    // The first command runs and returns 3; for the second the shell finds no program and returns
    // a non-zero status of its own. The redirection keeps the shell's complaint out of the test
    // output.
    for (const char* command : {"!exit 3", "!no-such-command-for-quorv 2>/dev/null"}) {
        settings.output_name = command;
        CapturedDiag diag;
        EXPECT_EQ(run_status([&] {
                      begin_document(&section);
                      write_setup();
                      end_document();
                  }),
                  1)
            << command;
        EXPECT_NE(diag.text().find("quorv: Output pipe command failed (status "), std::string::npos) << diag.text();
        EXPECT_FALSE(document_is_open());
    }
}

// Opening the output empties it: the DVI file is never opened for writing,
// whatever name leads to it.
TEST_F(Document, OutputThatIsTheInputIsRefusedBeforeItIsOpened) {
    std::string dvi = dir.file("paper.dvi");
    write_file(dvi, "DVI bytes");
    std::filesystem::create_symlink(dvi, dir.file("link.ps"));
    // The input is open as it would be in a real run, so the output name can be checked against
    // the file behind this stream.
    dvi_input.stream = std::fopen(dvi.c_str(), "rb");
    ASSERT_NE(dvi_input.stream, nullptr);
    std::string via_link = dir.file("link.ps"), via_dots = dir.path() + "/./paper.dvi";
    // The three names differ as strings but lead to one file, so comparing names would miss the
    // link and the "/./" path.
    for (const std::string& name : {dvi, via_link, via_dots}) {
        settings.output_name = name.c_str();
        CapturedDiag diag;
        EXPECT_EQ(run_status([] { begin_document(nullptr); }), 1) << name;
        EXPECT_EQ(diag.text(), "quorv: ! output file would overwrite the DVI file\n");
        EXPECT_FALSE(document_is_open());
    }
    // Opening for writing would have cut the file to nothing, so unchanged contents show that none
    // of the names was opened that way.
    EXPECT_EQ(read_file(dvi), "DVI bytes");
    std::fclose(dvi_input.stream);
    dvi_input.stream = nullptr;
}

TEST_F(Document, OpeningFailures) {
    std::string target = dir.file("never.ps");
    // A directory with the output's name makes opening for writing fail whatever the user's rights
    // are, even for root.
    std::filesystem::create_directory(dir.file("conversion.ps"));
    std::string long_name = dir.file("conversion.ps");
    std::string pipe = "!cat > '" + target + "'";
    struct Case {
        const char* name;
        bool secure;
        const char* message;
    };
    const Case cases[] = {
        {pipe.c_str(), true, "quorv: ! couldn't open output pipe\n"},
        {"/nonexistent-dir/x.ps", false, "quorv: ! couldn't open PostScript file\n"},
        // A long name is written as given, never as its 8.3 short form.
        {long_name.c_str(), false, "quorv: ! couldn't open PostScript file\n"},
    };
    for (const Case& c : cases) {
        settings.output_name = c.name;
        settings.secure = c.secure;
        CapturedDiag diag;
        EXPECT_EQ(run_status([] { begin_document(nullptr); }), 1) << c.name;
        EXPECT_EQ(diag.text(), c.message) << c.name;
        EXPECT_FALSE(document_is_open());
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(dir.file("conversi.ps")));
}

TEST_F(Document, EmptyNameIsStandardOutput) {
    settings.output_name = "";
    open_output();
    EXPECT_EQ(out.stream, stdout);
    EXPECT_FALSE(output_is_pipe);
    // Standard output is only let go of, not closed, so the test program can go on printing its
    // results.
    out.stream = nullptr;
}

TEST_F(Document, HyperlinkModeMovesThePagesToTheBodyFile) {
    setenv("TMPDIR", dir.path().c_str(), 1);
    auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator());
    };
    const auto before = entries();
    settings.hyperlink = true;
    open_hyperlink_file("head.tmp", false);
    begin_document(&section);
    write_setup();
    emit_token("1 0 bop");
    const auto listed = entries();
    end_document();
    unsetenv("TMPDIR");
    // Neither file stands in a directory.
    EXPECT_EQ(listed, before);
    std::string head_text, body_text;
    {
        test::CapturedOutput output;
        append_hyperlink_file("head.tmp");
        head_text = output.text();
    }
    {
        test::CapturedOutput output;
        append_hyperlink_file("body.tmp");
        body_text = output.text();
    }
    remove_hyperlink_files();
    EXPECT_TRUE(head_text.starts_with("%!PS-Adobe-2.0\n"));
    EXPECT_TRUE(head_text.ends_with("%%Feature: *Resolution 300dpi\nTeXDict begin\n")) << head_text;
    EXPECT_EQ(head_text.find("%%EndSetup"), std::string::npos);
    EXPECT_TRUE(body_text.starts_with("1 0 bop\nuserdict")) << body_text;
}

}  // namespace
}  // namespace quorv
