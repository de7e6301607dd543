#include "output/file_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::run_status;
using test::TempDir;
using test::write_file;

// Headers and figures get separate directories, so a test can tell which search path a file was
// found on.
class FileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first because the settings and paths below would otherwise be subject to
        // it.
        reset_run_state();
        settings.quiet = true;
        header_dir_ = dir.path() + "/h/";
        fig_dir_ = dir.path() + "/f/";
        std::filesystem::create_directories(dir.path() + "/h");
        std::filesystem::create_directories(dir.path() + "/f");
        paths.header.dirs = {header_dir_.c_str()};
        paths.fig.dirs = {fig_dir_.c_str()};
    }
    // The paths were given pointers into the fixture's strings, so they are emptied before those
    // strings are destroyed.
    void TearDown() override {
        paths.header.dirs.clear();
        paths.fig.dirs.clear();
    }
    void header(const std::string& name, const std::string& bytes) { write_file(header_dir_ + name, bytes); }
    void figure(const std::string& name, const std::string& bytes) { write_file(fig_dir_ + name, bytes); }
    // The copy of a header file, without framing.
    std::string copy_text(const std::string& bytes) {
        header("x.pro", bytes);
        // Turns the framing off and leaves it off for the rest of the test, so that the result is
        // just the converted text.
        settings.no_comments = true;
        CapturedOutput output;
        copy_file("x.pro");
        return output.text();
    }
    TempDir dir;
    std::string header_dir_, fig_dir_;
};

TEST_F(FileCopy, HeaderFraming) {
    // The input lacks its last line end on purpose.
    header("a.pro", "abc\ndef");
    CapturedOutput output;
    copy_file("a.pro");
    // The last line gets its line end before the closing comment.
    EXPECT_EQ(output.text(), "%%BeginProcSet: a.pro\nabc\ndef\n\n%%EndProcSet\n");
}

TEST_F(FileCopy, FramingByKind) {
    header("f.pfa", "font\n");
    header("f.enc", "enc\n");
    struct Case {
        const char* name;
        const char* font;
        bool suppress, no_comments;
        const char* expected;
    };
    // The font name is used for the .pfa file but not for the .enc file, which stays a ProcSet.
    // Suppressing ProcSet comments leaves font comments alone, whereas no_comments removes both
    // kinds.
    const Case cases[] = {
        {"f.pfa", "Font-Name", false, false, "%%BeginFont: Font-Name\nfont\n\n%%EndFont\n"},
        {"f.enc", "Font-Name", false, false, "%%BeginProcSet: f.enc\nenc\n\n%%EndProcSet\n"},
        {"f.pfa", nullptr, true, false, "font\n"},
        {"f.pfa", "Font-Name", true, false, "%%BeginFont: Font-Name\nfont\n\n%%EndFont\n"},
        {"f.pfa", "Font-Name", false, true, "font\n"},
    };
    for (const Case& c : cases) {
        // These globals are assigned in every case, so no value carries over from the one before.
        header_font_name = c.font;
        suppress_procset_comments = c.suppress;
        settings.no_comments = c.no_comments;
        CapturedOutput output;
        copy_file(c.name);
        EXPECT_EQ(output.text(), c.expected) << c.name;
    }
}

TEST_F(FileCopy, StartsOnAFreshLine) {
    header("a.pro", "abc\n");
    CapturedOutput output;
    // The token leaves the output in the middle of a line, and a %% comment has to start at column
    // 0 to be recognized.
    emit_token("end");
    copy_file("a.pro");
    EXPECT_EQ(output.text(), "end\n%%BeginProcSet: a.pro\nabc\n\n%%EndProcSet\n");
    // The column must be back at 0, or the next token would be placed as if it continued a line.
    EXPECT_EQ(out.output_column, 0);
}

TEST_F(FileCopy, TextRules) {
    struct Case {
        const char* what;
        std::string in, out;
        bool remove_comments;
    };
    // Lengths are spelled out where the text holds control bytes, and literals are split after
    // \x04 because a following hexadecimal digit such as b would be read as part of the escape.
    // CR, LF and CR LF each count as one line end. Comment removal looks at the start of a line
    // only, so "x % mid" stays, and a removed line takes its line end with it.
    const std::vector<Case> cases = {
        {"control-D and control-Z vanish", std::string("a\x04" "b\x1a" "c\n", 6), "abc\n", false},
        // A dropped byte still counts as the last one read, so a line end follows.
        {"control-D at the end", std::string("c\n\x04", 3), "c\n\n", false},
        {"carriage returns are line ends", "a\rb\r\nc\r", "a\nb\nc\n", false},
        {"empty file", "", "", false},
        {"comments stay without -K", "%%DSC\n%!PS\n% c\n", "%%DSC\n%!PS\n% c\n", false},
        {"-K removes %% and %! lines", "%!PS\n%%Title: x\n% keep\n%keep\nx % mid\n%%\n",
         "% keep\n%keep\nx % mid\n", true},
        {"-K at the first byte and the last", "%%Creator\nx\n%!", "x\n", true},
        {"-K leaves a lone percent", "%", "%\n", true},
        {"-K keeps what follows a plain percent", std::string("%\x04\n", 3), std::string("%\x04\n", 3), true},
        {"-K with carriage returns", "%%A\r\nx\r%%B\ry\n", "x\ny\n", true},
    };
    for (const Case& c : cases) {
        settings.remove_comments = c.remove_comments;
        EXPECT_EQ(copy_text(c.in), c.out) << c.what;
    }
}

// The 18 bytes written out and the literal's own terminating zero make up the 19. The data holds
// control bytes, a CR LF and a false %%EndBinary line, so it survives only if the bytes are
// counted and not interpreted.
std::string binary_data() { return std::string("\x04\r\n%%EndBinary\n\x1a\x00\x80", 19); }

TEST_F(FileCopy, BinarySections) {
    std::string data = binary_data();
    struct Case {
        const char* what;
        std::string in, out;
        bool remove_comments;
    };
    // The number announced here must equal the size of the data.
    std::string section = "%%BeginBinary: 19 bytes\n" + data + "\n%%EndBinary\n";
    // A section is recognized only after a line that is not empty. Elsewhere the same line is
    // plain text, which shows in the control-D being dropped from the data. Line ends around the
    // data are normalized while the data is untouched, and comment removal spares the two section
    // lines but still takes the %%Page line after them.
    const std::vector<Case> cases = {
        {"passed through", "x\n" + section + "y\x04\n", "x\n" + section + "y\n", false},
        {"no blank, carriage return before the end line",
         "x\n%%BeginBinary:19\r\n" + data + "\r\n%%EndBinary\r\n",
         "x\n%%BeginBinary:19\n" + data + "\n%%EndBinary\n", false},
        {"end line right after the data", "x\n%%BeginBinary: 2\nab%%EndBinary\nz\n",
         "x\n%%BeginBinary: 2\nab%%EndBinary\nz\n", false},
        {"not seen at the start of a file", "%%BeginBinary: 3\n\x04" "ab\n%%EndBinary\n",
         "%%BeginBinary: 3\nab\n%%EndBinary\n", false},
        {"not seen after an empty line", "x\n\n%%BeginBinary: 3\n\x04" "ab\n%%EndBinary\n",
         "x\n\n%%BeginBinary: 3\nab\n%%EndBinary\n", false},
        {"protected from -K", "x\n" + section + "%%Page: 1 1\ny\n", "x\n" + section + "y\n", true},
    };
    for (const Case& c : cases) {
        settings.remove_comments = c.remove_comments;
        EXPECT_EQ(copy_text(c.in), c.out) << c.what;
    }
}

TEST_F(FileCopy, BrokenBinarySectionsAreFatal) {
    struct Case {
        std::string in;
        const char* message;
    };
    const Case cases[] = {
        {"x\n%%BeginBinary: 5", "quorv: ! bad BeginBinary line in epsf\n"},
        {"x\n%%BeginBinary: 2\nab\nx%%EndBinary\n", "quorv: ! expected to see %%EndBinary at end of data\n"},
        {"x\n%%BeginBinary: 2\nab\n%%EndBin", "quorv: ! premature end of file in binary section\n"},
    };
    for (const Case& c : cases) {
        CapturedDiag diag;
        EXPECT_EQ(run_status([&] { copy_text(c.in); }), 1) << c.in;
        EXPECT_EQ(diag.text(), c.message) << c.in;
    }
}

// A binary section the file cannot hold, or one without a byte count,
// declares nothing the copy could trust: the warning, and the rest is copied
// as text (control-D dropped), where a later section is still recognised.
TEST_F(FileCopy, BinarySectionsThatLieAreCopiedAsText) {
    struct Case {
        std::string in, out;
        const char* message;
    };
    const std::string good = "%%BeginBinary: 2\n\x04b\n%%EndBinary\n";
    const Case cases[] = {
        {"x\n%%BeginBinary: 5\nabc", "x\n%%BeginBinary: 5\nabc\n",
         "quorv: %%BeginBinary: count beyond the end of the file; copied as text\n"},
        {"x\n%%BeginBinary: 99999\na\x04" "b\n" + good, "x\n%%BeginBinary: 99999\nab\n" + good,
         "quorv: %%BeginBinary: count beyond the end of the file; copied as text\n"},
        {"x\n%%BeginBinary:\na\x04" "b\n" + good, "x\n%%BeginBinary:\nab\n" + good,
         "quorv: %%BeginBinary: without a byte count; copied as text\n"},
    };
    for (const Case& c : cases) {
        CapturedDiag diag;
        std::string copied;
        EXPECT_EQ(run_status([&] { copied = copy_text(c.in); }), std::nullopt) << c.in;
        EXPECT_EQ(copied, c.out) << c.in;
        EXPECT_EQ(diag.text(), c.message) << c.in;
    }
}

// Writes the low byte first, as PFB and DOS EPS headers store lengths: 30 becomes 1E 00 00 00.
std::string le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 255);
    return s;
}
// A PFB segment is the byte 80 hex, a type, a four-byte length and the data. Type 1 is text, type
// 2 is binary, and type 3 ends the file.
std::string segment(int type, const std::string& bytes) {
    return std::string("\x80") + static_cast<char>(type) + le32(static_cast<uint32_t>(bytes.size())) + bytes;
}
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // The unsigned type matters: a byte from 80 hex up could otherwise be negative and index
    // before the digits.
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

TEST_F(FileCopy, PfbSegmentsBecomeHexadecimal) {
    std::string binary;
    for (int i = 0; i < 100; ++i) binary += static_cast<char>(i * 7 + 4);
    std::string pfb = segment(1, "%!PS-AdobeFont-1.0: Test\r/x 1 def\r\x04") + segment(2, binary) +
                      segment(1, "cleartomark\r") + std::string("\x80\x03", 2);
    header("t.pfb", pfb);
    CapturedDiag diag;
    CapturedOutput output;
    header_font_name = "Test";
    copy_file("t.pfb");
    std::string h = hex(binary);
    EXPECT_EQ(output.text(), "%%BeginFont: Test\n%!PS-AdobeFont-1.0: Test\n/x 1 def\n\x04\n" + h.substr(0, 76) +
                                 "\n" + h.substr(76, 76) + "\n" + h.substr(152) + "\ncleartomark\n\n%%EndFont\n");
    EXPECT_EQ(diag.text(), "");
}

TEST_F(FileCopy, BrokenPfbFiles) {
    struct Case {
        const char* what;
        std::string in, out, warning;
    };
    // What could be read is still written. A segment that promises 10 bytes but holds 2 gives
    // 0102, and an unknown type is reported and skipped, so "b" still comes out. A missing marker
    // stops the copy, while a missing type 3 draws no warning at all.
    const std::vector<Case> cases = {
        {"binary segment cut short", segment(1, "a\r") + std::string("\x80\x02", 2) + le32(10) + "\x01\x02",
         "a\n\n0102\n", "quorv: premature EOF in MS-DOS font file\n"},
        {"unknown segment type", segment(1, "a\r") + std::string("\x80\x07", 2) + segment(1, "b\r"), "a\nb\n",
         "quorv: saw type other than 1, 2, or 3 in MS-DOS font file\n"},
        {"no segment marker", segment(1, "a\r") + "junk", "a\n",
         "quorv: saw non-MSDOS header in MSDOS font file\n"},
        {"ends without type 3", segment(1, "a"), "a\n", ""},
    };
    for (const Case& c : cases) {
        header("t.pfb", c.in);
        settings.no_comments = true;
        CapturedDiag diag;
        CapturedOutput output;
        copy_file("t.pfb");
        EXPECT_EQ(output.text(), c.out) << c.what;
        EXPECT_EQ(diag.text(), c.warning) << c.what;
    }
}

TEST_F(FileCopy, DosBinaryEpsSection) {
    std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 10 10\r\n0 0 10 10 rectfill\x04\r\n";
    // The header is 4 signature bytes, the start and length of the PostScript part, and 18 more
    // bytes, 30 in all, which is the start given. The preview behind the counted part must not be
    // copied.
    std::string file = std::string("\xC5\xD0\xD3\xC6", 4) + le32(30) + le32(static_cast<uint32_t>(ps.size())) +
                       std::string(18, '\0') + ps + "TIFF\x04preview";
    figure("d.eps", file);
    CapturedOutput output;
    copy_figure("d.eps", false);
    EXPECT_EQ(output.text(), "%%BeginDocument: d.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n"
                             "0 0 10 10 rectfill\n\n%%EndDocument\n");
    // Copying a figure switches the mode for its duration; a later header would be treated as a
    // figure if it were not switched back.
    EXPECT_EQ(copy_mode, CopyMode::header);
}

TEST_F(FileCopy, NotQuiteDosEps) {
    // The file starts like the DOS signature and then differs, so the bytes already read for the
    // test must still come out as text, also when the file ends within them.
    EXPECT_EQ(copy_text("\xC5\xD0xyz\n"), "\xC5\xD0xyz\n");
    EXPECT_EQ(copy_text("\xC5"), "\xC5\n");
}

TEST_F(FileCopy, FiguresAlongBothPaths) {
    figure("a.eps", "fig\n");
    header("b.eps", "from headers\n");
    CapturedDiag diag;
    CapturedOutput output;
    // A figure is looked for on the figure path and then found on the header path as well. A
    // missing one gives a warning and no framing.
    copy_figure("a.eps", false);
    copy_figure("b.eps", false);
    copy_figure("c.eps", false);
    EXPECT_EQ(output.text(), "%%BeginDocument: a.eps\nfig\n\n%%EndDocument\n"
                             "%%BeginDocument: b.eps\nfrom headers\n\n%%EndDocument\n");
    EXPECT_EQ(diag.text(), "quorv: Couldn't find figure file c.eps; continuing\n");
    EXPECT_EQ(copy_mode, CopyMode::header);
}

TEST_F(FileCopy, CommandFigures) {
    {
        CapturedOutput output;
        // The doubled backslashes leave the escapes for the shell's printf to interpret. Its
        // carriage return becomes a line end and the control-D vanishes, so command output follows
        // the same text rules as a file.
        copy_figure("printf 'a\\r\\004b\\n'; echo c", true);
        EXPECT_EQ(output.text(), "%%BeginDocument: printf 'a\\r\\004b\\n'; echo c\na\nb\nc\n\n%%EndDocument\n");
    }
    settings.secure = true;
    CapturedDiag diag;
    CapturedOutput output;
    copy_figure("echo never", true);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(diag.text(), "quorv: Failure to execute echo never; continuing\n");
    // The mode must be restored on the failing way out too.
    EXPECT_EQ(copy_mode, CopyMode::header);
}

TEST_F(FileCopy, MissingHeaderIsFatal) {
    CapturedDiag diag;
    CapturedOutput output;
    EXPECT_EQ(run_status([] { copy_file("nosuch.pro"); }), 1);
    EXPECT_EQ(diag.text(), "quorv: ! Couldn't find header file nosuch.pro\n");
    // No opening comment may be left behind, so the file has to be found before the framing is
    // written.
    EXPECT_EQ(output.text(), "");
}

TEST_F(FileCopy, Progress) {
    header("a.pro", "a\n");
    settings.quiet = false;
    settings.no_comments = true;
    CapturedDiag diag;
    CapturedOutput output;
    // "<a.pro>" is 7 characters long: from column 60 it fits and ends at 67, but from 71 it would
    // reach 78, so a new line is started and the column ends at 7.
    progress_column = 60;
    copy_file("a.pro");
    EXPECT_EQ(progress_column, 67);
    progress_column = 71;
    copy_file("a.pro");
    EXPECT_EQ(diag.text(), "<a.pro>\n<a.pro>");
    EXPECT_EQ(progress_column, 7);
}

}  // namespace
}  // namespace quorv
