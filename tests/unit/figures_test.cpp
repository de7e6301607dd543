#include "specials/figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "dvi/dvi_input.hpp"
#include "output/output_stream.hpp"
#include "specials/specials.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::TempDir;
using test::write_file;

const char figure_text[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto\n";
// What figure_text turns into inside a frame. The first newline ends the @setspecial line, and the
// empty line before %%EndDocument arises because the closing comment brings a newline of its own
// after the one that ends the text.
const char figure_copy[] =
    "\n%%BeginDocument: f.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n0 0 moveto\n\n%%EndDocument\n";

// Puts one temporary directory on both the figure and the picture path, with f.eps as the one
// figure file that can be found there.
class Figures : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_dvi_run();
        // The string is a member so that the pointers handed to the paths stay valid until
        // TearDown has emptied them.
        fig_dir_ = dir.path() + "/";
        paths.fig.dirs = {fig_dir_.c_str()};
        paths.pict.dirs = {fig_dir_.c_str()};
        write_file(dir.file("f.eps"), figure_text);
        // The position is written in front of the frame, hence the "100 200 a" that opens the
        // expected outputs.
        hh = 100;
        vv = 200;
    }
    // The paths are global and outlive the fixture, so leaving them filled would point the next
    // test at this test's directory.
    void TearDown() override {
        paths.fig.dirs.clear();
        paths.pict.dirs.clear();
    }

    // The status is empty when include_figure returned normally, and holds the exit status when it
    // ended the run.
    struct Written {
        std::optional<int> status;
        std::string output, messages;
    };
    // Runs include_figure with both captures active and collects their texts before they go out of
    // scope. The text is copied into a zero-terminated vector so that the call gets a buffer it
    // may write to.
    Written include(const std::string& text) {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back(0);
        CapturedOutput output;
        CapturedDiag diagnostics;
        Written w;
        w.status = test::run_status([&] { include_figure(copy.data()); });
        w.output = output.text();
        w.messages = diagnostics.text();
        return w;
    }

    TempDir dir;
    std::string fig_dir_;
};

// Every keyword of a text as "index:keyword=value".
std::vector<std::string> keywords_of(const std::string& text, bool numbers = true) {
    // With numbers false, numeric values go unchecked, so a bare vsize can be listed without a
    // diagnostic.
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    std::vector<std::string> found;
    FigureKeyword k;
    // The parser returns the place to go on from, or null when no keyword is left. k is filled
    // anew at each step, so its strings are copied out at once.
    for (char* p = copy.data(); (p = next_keyword(p, &k, numbers)) != nullptr;)
        found.push_back(std::to_string(k.index) + ":" + k.keyword + "=" + k.value);
    return found;
}

// The index tells which keyword was recognized whatever its case, while the keyword text keeps the
// case it was written in. Index -1 marks an unknown word.
TEST_F(Figures, KeywordParser) {
    using L = std::vector<std::string>;
    struct Case {
        const char* text;
        L expected;
    };
    // Blanks and tabs around the equals sign are skipped, but an unquoted value ends at a blank
    // and not at a tab: "a\tb c" gives the value "a\tb" and then the word c. A closing quote ends
    // a value even with no blank after it, and an unclosed one lets the value run to the end.
    // Unknown words and clip take no value, so in "clip=3" the 3 comes back as an unknown word of
    // its own.
    const Case cases[] = {
        {"psfile=fig.eps hscale=50", L{"0:psfile=fig.eps", "7:hscale=50"}},
        {"  PSfile = 'my fig.eps'  HSCALE =  33.3  ", L{"0:PSfile=my fig.eps", "7:HSCALE=33.3"}},
        {"psfile=\"a b\"clip", L{"0:psfile=a b", "16:clip="}},
        {"hsize\t=\t5", L{"3:hsize=5"}},
        {"psfile=a\tb c", L{"0:psfile=a\tb", "-1:c="}},
        {"foo=bar psfile=x", L{"-1:foo=", "-1:bar=", "0:psfile=x"}},
        {"clip=3", L{"16:clip=", "-1:3="}},
        {"ifffile=a tekfile=b", L{"1:ifffile=a", "2:tekfile=b"}},
        {"vsize voffset=1 angle=2", L{"4:vsize=", "6:voffset=1", "9:angle=2"}},
        {"llx=1 lly=2 urx=3 ury=4 rwi=5 rhi=6 hoffset=7", L{"10:llx=1", "11:lly=2", "12:urx=3", "13:ury=4",
                                                           "14:rwi=5", "15:rhi=6", "5:hoffset=7"}},
        {"psfile='unclosed value", L{"0:psfile=unclosed value"}},
        {"psfile=", L{"0:psfile="}},
        {"psfiles=x", L{"-1:psfiles=", "-1:x="}},
        {"", L{}},
        {" \t\n ", L{}},
    };
    // Covers the whole table: without number checking even a keyword that lacks its value must
    // stay silent.
    CapturedDiag diagnostics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keywords_of(c.text, false), c.expected);
    }
    EXPECT_EQ(diagnostics.text(), "");
}

// A numeric keyword with an unusable value yields 0 and one message, so parsing can go on. The
// message repeats the keyword in the case it was written in.
TEST_F(Figures, NonNumericValues) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A missing value counts as non-numeric and shows as empty parentheses. inf is refused, and so
    // is 1e60, which is beyond the range of a float.
    const Case cases[] = {
        {"hscale=abc", "Non-numeric value (abc) given for keyword hscale"},
        {"HSize", "Non-numeric value () given for keyword HSize"},
        {"angle=", "Non-numeric value () given for keyword angle"},
        {"rwi=inf", "Non-numeric value (inf) given for keyword rwi"},
        {"rhi=1e60", "Non-numeric value (1e60) given for keyword rhi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The extra 1 takes the terminating zero along.
        std::vector<char> copy(c.text, c.text + std::strlen(c.text) + 1);
        CapturedDiag diagnostics;
        FigureKeyword k;
        ASSERT_NE(next_keyword(copy.data(), &k), nullptr);
        EXPECT_EQ(k.number, 0.0f);
        EXPECT_EQ(diagnostics.text(), std::string("quorv: ") + c.message + "\n");
    }
    // A proper number is the counterpart: it is converted, and the fraction is kept.
    std::vector<char> good = {'v', 's', 'c', 'a', 'l', 'e', '=', '2', '.', '5', 0};
    FigureKeyword k;
    next_keyword(good.data(), &k);
    EXPECT_FLOAT_EQ(k.number, 2.5f);
}

TEST_F(Figures, NumberWriting) {
    struct Case {
        float value;
        const char* written;
    };
    // A value very close to a whole number is written as that integer, others with six decimals:
    // 0.9991 is 0.0009 away from 1 and becomes "1", while 0.998 is 0.002 away and stays
    // "0.998000". A tiny negative value gives "0" without a sign. 33.3 has no exact float, which
    // shows as 33.299999, and 1e10, too large for a 32-bit integer, is written with decimals
    // although it is whole.
    const Case cases[] = {
        {33.3f, "33.299999"}, {1.5f, "1.500000"},   {2.0004f, "2"},  {-0.5f, "-0.500000"},
        {50.0f, "50"},        {-2.9996f, "-3"},     {0.0009f, "0"},  {-0.0004f, "0"},
        {0.998f, "0.998000"}, {0.9991f, "1"}, {1e10f, "10000000000.000000"},         {-7.0f, "-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        CapturedOutput output;
        write_figure_number(c.value);
        EXPECT_EQ(output.text(), c.written);
    }
}

TEST_F(Figures, FrameAroundTheFigure) {
    // Each number comes before its operator, as PostScript takes operands first. psfile itself
    // leaves no operator in the frame; its file follows @setspecial.
    Written w = include("psfile=f.eps hscale=50 vscale=50");
    // The line is full after @setspecial, so the copy starts on a line of its own.
    EXPECT_EQ(w.output, std::string("100 200 a @beginspecial 50 @hscale 50 @vscale @setspecial") + figure_copy +
                            "@endspecial");
    EXPECT_EQ(w.messages, "");
}

TEST_F(Figures, KeywordsInTheOrderWrittenWithTheirCase) {
    // Clip is written without an operand, and lly=2.0004 is rounded to 2. The break before @Angle
    // is ordinary line wrapping: the line already holds 52 characters by then.
    Written w = include("HOFFSET=-0.5 PSFile=f.eps Angle=33.3 LLX=0 lly=2.0004 Clip RWI=1000");
    EXPECT_EQ(w.output.substr(0, w.output.find("@setspecial")),
              "100 200 a @beginspecial -0.500000 @HOFFSET 33.299999\n@Angle 0 @LLX 2 @lly @Clip 1000 @RWI ");
    // The file is copied after @setspecial even though PSFile stood between other keywords.
    EXPECT_NE(w.output.find("%%BeginDocument: f.eps"), std::string::npos);
}

TEST_F(Figures, Messages) {
    struct Case {
        const char* text;
        const char* message;   // one message, or "" for none
        bool copied;           // f.eps is in the output
    };
    // The first file keyword wins, whichever of psfile, tekfile and ifffile it is, and later ones
    // are reported and ignored. A bare word serves as the figure only if such a file is found and
    // no file was named before it; otherwise it is an unknown keyword. So "f.eps hscale=50" copies
    // the file silently, but "psfile=f.eps f.eps" complains about the second word.
    const Case cases[] = {
        {"psfile=f.eps psfile=g.eps", "More than one \\special psfile given; g.eps ignored", true},
        {"psfile=f.eps tekfile=g.eps", "More than one \\special psfile given; g.eps ignored", true},
        {"ifffile=f.eps PSfile=f.eps", "More than one \\special psfile given; f.eps ignored", false},
        {"f.eps hscale=50", "", true},
        {"psfile=f.eps f.eps", "Unknown keyword (f.eps) in \\special will be ignored", true},
        {"nosuch.eps psfile=f.eps", "Unknown keyword (nosuch.eps) in \\special will be ignored", true},
        {"hsize=10 vsize=20", "No \\special psfile was given; figure will be blank", false},
        {"psfile=nosuch.eps", "Couldn't find figure file nosuch.eps; continuing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from reset state, so its messages do not depend on the cases before it.
        reset_specials();
        Written w = include(c.text);
        // The prefix and line end belong to a message, so a case without one expects an entirely
        // empty text.
        EXPECT_EQ(w.messages, c.message[0] != 0 ? std::string("quorv: ") + c.message + "\n" : std::string());
        EXPECT_EQ(w.output.find("%%BeginDocument: f.eps") != std::string::npos, c.copied) << w.output;
        EXPECT_NE(w.output.find("@setspecial"), std::string::npos);
        // 11 is the length of "@endspecial". The frame is closed even when no file could be
        // brought in, which keeps it balanced.
        EXPECT_EQ(w.output.substr(w.output.size() - 11), "@endspecial");
    }
}

TEST_F(Figures, BlankFigureWritesTheWholeFrame) {
    // hsize is given twice on purpose: the repeated keyword is written again and not merged, in
    // its own case and with the 0 that replaces its missing value.
    Written w = include("hsize=10 vsize=20 HSize");
    // The empty token after @setspecial places only its separator.
    EXPECT_EQ(w.output, "100 200 a @beginspecial 10 @hsize 20 @vsize 0 @HSize\n@setspecial  @endspecial");
    // The number is reported while the keywords are read, the missing file only after the last of
    // them, which fixes the order of the two messages.
    EXPECT_EQ(w.messages,
              "quorv: Non-numeric value () given for keyword HSize\n"
              "quorv: No \\special psfile was given; figure will be blank\n");
}

// A value past what any figure can mean is reported and its keyword left
// out, in the frame and in the bounding box alike.
TEST_F(Figures, ValuesNoFigureCanMeanAreLeftOut) {
    Written w = include("hsize=10 hscale=1e30 vsize=-3e38 angle=2e7 voffset=16777216");
    std::string text = w.output;
    std::replace(text.begin(), text.end(), '\n', ' ');
    EXPECT_EQ(text, "100 200 a @beginspecial 10 @hsize 16777216 @voffset @setspecial  @endspecial");
    for (const char* message : {"Value (1e30) given for keyword hscale: number out of range",
                                "Value (-3e38) given for keyword vsize: number out of range",
                                "Value (2e7) given for keyword angle: number out of range"})
        EXPECT_NE(w.messages.find(message), std::string::npos) << message << "\n" << w.messages;
}

TEST_F(Figures, OverlongFileNameIsRefused) {
    // One character more than the limit is the shortest name that must be refused.
    std::string name(limits::figure_name_bytes + 1, 'n');
    Written w = include("psfile=" + name);
    EXPECT_NE(w.messages.find("Figure file name too long"), std::string::npos);
    EXPECT_NE(w.messages.find("No \\special psfile was given"), std::string::npos);
    // Refusing the name does not end the run; the figure is merely left blank.
    EXPECT_FALSE(w.status.has_value());
    // A bare word that long is no file name either.
    w = include(name);
    EXPECT_NE(w.messages.find("Unknown keyword"), std::string::npos);
}

TEST_F(Figures, BackquoteFigureIsACommand) {
    // A leading backquote turns the rest of the value into a command whose output is copied as the
    // figure, with the command as the document name. The double quotes are needed because the
    // command contains blanks.
    Written w = include("psfile=\"`echo 5 5 moveto\"");
    EXPECT_NE(w.output.find("%%BeginDocument: echo 5 5 moveto\n5 5 moveto\n"), std::string::npos) << w.output;
    // Secure mode runs no command.
    settings.secure = true;
    w = include("psfile=\"`echo 5 5 moveto\"");
    // The searched text would also match the end of a %%BeginDocument line for this command, so
    // the check rules out both the comment and the command's output.
    EXPECT_EQ(w.output.find("5 5 moveto\n"), std::string::npos) << w.output;
    EXPECT_EQ(w.messages, "quorv: Failure to execute echo 5 5 moveto; continuing\n");
    EXPECT_NE(w.output.find("@endspecial"), std::string::npos);
}

TEST_F(Figures, FirstPsfileNameForTheFigureFonts) {
    struct Case {
        const char* text;
        const char* name;   // null for none
    };
    // Only a psfile that is the very first keyword counts, in upper or lower case. A psfile after
    // hscale, a bare file name and an empty value all give null.
    const Case cases[] = {
        {"psfile=fig.eps hscale=50", "fig.eps"},
        {"PSFILE=\"my fig.eps\"", "my fig.eps"},
        {"hscale=abc psfile=fig.eps", nullptr},
        {"fig.eps", nullptr},
        {"psfile=", nullptr},
        {"", nullptr},
    };
    CapturedDiag diagnostics;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The copy stays alive until the name has been compared, since the returned pointer may
        // lie inside it.
        std::vector<char> copy(c.text, c.text + std::strlen(c.text) + 1);
        const char* name = first_psfile_name(copy.data());
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
    // The prescan reads no number, so it reports nothing.
    EXPECT_EQ(diagnostics.text(), "");
}

// The box holds the lower left corner and then the upper right one; it has no meaning when found
// is false.
struct BoxCase {
    const char* text;
    bool found;
    double box[4];
};

TEST_F(Figures, BoundingBoxes) {
    // The size comes from the corners where given, otherwise from hsize and vsize. rwi and rhi are
    // in tenths: 110-10 is 100 wide and rwi=500 asks for 50, a factor of 0.5 that also takes the
    // height from 200 to 100. With both given, each direction has its own factor. Offsets then
    // move the box, so voffset=30 turns 0..100 into 30..130, while angle and clip change nothing.
    // The special must begin with psfile or PSfile; PSFILE is not accepted here.
    const BoxCase cases[] = {
        {"psfile=f llx=10 lly=20 urx=110 ury=220 rwi=500", true, {0, 0, 50, 100}},
        {"psfile=f llx=10 lly=20 urx=110 ury=220 rwi=500 voffset=30", true, {0, 30, 50, 130}},
        {"PSfile=f hsize=100 vsize=50 hscale=50 vscale=200 hoffset=5", true, {5, 0, 55, 100}},
        {"psfile=f llx=0 lly=0 urx=100 ury=50 rhi=1000", true, {0, 0, 200, 100}},
        {"psfile=f llx=0 lly=0 urx=100 ury=100 rwi=500 rhi=250", true, {0, 0, 50, 25}},
        {"psfile=f llx=0 lly=0 urx=100 ury=100 angle=45 clip", true, {0, 0, 100, 100}},
        {"psfile=f hsize=20 llx=5 urx=15 vsize=7", true, {0, 0, 10, 7}},
        {"psfile=f hoffset=-3 voffset=-4", true, {-3, -4, -3, -4}},
        // A wanted size of a figure without an extent scales nothing.
        {"psfile=f rwi=500 hsize=0 vsize=10", true, {0, 0, 0, 10}},
        {"psfile=f rwi=500 rhi=200 llx=0 urx=100 vsize=0", true, {0, 0, 50, 0}},
        {"psfile=f rhi=100 vsize=0 hsize=10 hscale=200", true, {0, 0, 20, 0}},
        {"hsize=5 psfile=f", false, {}},
        {"PSFILE=f llx=0 lly=0 urx=1 ury=1", false, {}},
        {"  psfile=f  ", true, {0, 0, 0, 0}},
        {"   ", false, {}},
        {"", false, {}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        test::DviStream input(std::vector<uint8_t>(text.begin(), text.end()));
        // Start values that no case expects make an element left unset show up.
        double box[4] = {-1, -1, -1, -1};
        bool found = bbdospecial(static_cast<int32_t>(text.size()), box);
        // The whole special must be consumed even when no box is found, or the reader would take
        // the rest of its text for DVI commands.
        EXPECT_EQ(std::ftell(dvi_input.stream), static_cast<long>(text.size()));
        EXPECT_EQ(found, c.found);
        if (!found) continue;
        // Comparing as floats ignores the tiny differences that the scaling leaves in the doubles.
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(static_cast<float>(box[i]), static_cast<float>(c.box[i])) << i;
    }
}

TEST_F(Figures, BoundingBoxOfAnOverlongSpecialEndsTheRun) {
    CapturedDiag diagnostics;
    // The stream holds a single byte; it is the length passed in that goes over the limit.
    test::DviStream input(std::vector<uint8_t>{'x'});
    double box[4];
    EXPECT_EQ(test::run_status([&] { bbdospecial(limits::special_text_bytes + 1, box); }), 1);
    EXPECT_NE(diagnostics.text().find("! out of string space in bbdospecial"), std::string::npos);
}

// A converter that appends its lines to the file named by its third
// argument, or writes them to its standard output.
class Converters : public Figures {
protected:
    void SetUp() override {
        Figures::SetUp();
        // The script tells the two ways of calling apart by the argument count, and echoes its
        // arguments so that the tests can check them.
        write_file(dir.file("tek2ps"),
                   "#!/bin/sh\n"
                   "if [ $# = 3 ]; then echo \"converted $1 $2\" >> \"$3\"; else echo \"piped $1 $2\"; fi\n");
        std::filesystem::permissions(dir.file("tek2ps"), std::filesystem::perms::owner_all);
        write_file(dir.file("pic.tek"), "tek data\n");
        // Copied into a string because setenv may invalidate the pointer that getenv returned.
        saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        // The test directory goes in front, so this tek2ps is found before an installed one while
        // the shell's own tools stay reachable.
        setenv("PATH", (dir.path() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        Figures::TearDown();
    }
    std::string saved_path_;
};

TEST_F(Converters, IntoTheDocumentFile) {
    // The converter opens the document by name and appends to it while the program has the same
    // file open. The text before must therefore be in the file when the converter starts, and the
    // text after must land behind the converter's line.
    std::string document = dir.file("doc.ps");
    settings.output_name = document.c_str();
    attach_output(std::fopen(document.c_str(), "w"));
    emit_token("before");
    CapturedDiag diagnostics;
    run_converter("tek2ps", "pic.tek");
    emit_token("after");
    // Closing flushes "after" to the file before it is read back, and the null keeps the closed
    // stream from being used again.
    std::fclose(out.stream);
    out.stream = nullptr;
    EXPECT_EQ(test::read_file(document), "before\nconverted -f " + dir.file("pic.tek") + "\nafter");
    EXPECT_EQ(diagnostics.text(), "");   // quiet
}

TEST_F(Converters, IntoAStreamWithoutAName) {
    // With no output name to pass on, the converter gets two arguments and its standard output is
    // carried into the stream. Turning quiet off also brings out the progress note with the file
    // name in brackets.
    settings.quiet = false;
    CapturedOutput output;
    CapturedDiag diagnostics;
    std::vector<char> text = {'t', 'e', 'k', 'f', 'i', 'l', 'e', '=', 'p', 'i', 'c', '.', 't', 'e', 'k', 0};
    include_figure(text.data());
    EXPECT_EQ(output.text(), "100 200 a @beginspecial @setspecial piped -f " + dir.file("pic.tek") +
                                 "\n@endspecial");
    EXPECT_EQ(diagnostics.text(), " [" + dir.file("pic.tek") + "]");
}

TEST_F(Converters, MissingInput) {
    CapturedOutput output;
    CapturedDiag diagnostics;
    // A missing input is reported and the call returns; the converter adds nothing to the output.
    run_converter("tek2ps", "nosuch.tek");
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(diagnostics.text(), " couldn't open nosuch.tek\n");
}

}  // namespace
}  // namespace quorv
