#include "specials/specials.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "output/output_stream.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;

// status is empty when the pass returned and holds the exit status when a fatal message ended the
// run.
struct Outcome {
    std::optional<int> status;
    std::string output;
    std::string messages;
    long consumed = 0;   // bytes of the special read from the DVI input
};

// Copies by length, so an embedded NUL survives, provided the caller built the string with an
// explicit size.
std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

class Specials : public ::testing::Test {
protected:
    void SetUp() override {
        test::reset_dvi_run();
        // This point shows up as "100 200 a" in the expected texts.
        hh = 100;
        vv = 200;
    }

    // Runs `pass` over a special whose bytes are `text`, as the DVI reader
    // leaves them after an xxx command.
    Outcome run(const std::string& text, void (*pass)(int32_t)) {
        test::DviStream input(bytes_of(text));
        CapturedOutput output;
        CapturedDiag diagnostics;
        Outcome o;
        o.status = test::run_status([&] { pass(static_cast<int32_t>(text.size())); });
        // Read while `input` is still alive. The stream starts at the first byte of the special,
        // so the offset is the number of bytes taken.
        o.consumed = std::ftell(dvi_input.stream);
        o.output = output.text();
        o.messages = diagnostics.text();
        return o;
    }
    Outcome render(const std::string& text) { return run(text, dospecial); }
    Outcome prescan(const std::string& text, bool scanning = true) {
        // `pass` is a plain function pointer, which a lambda with captures cannot become, so each
        // value of `scanning` has its own lambda.
        if (scanning) return run(text, [](int32_t n) { prescan_special(n, true); });
        return run(text, [](int32_t n) { prescan_special(n, false); });
    }
};

// The rendering dispatch: what each special text becomes. Texts that a
// drawing, color, line or hyperlink handler claims never become a figure.
TEST_F(Specials, RenderingDispatch) {
    // `handler` checks no more than that the text did not fall through to the figure code, whose
    // output and messages are looked for by name.
    enum Kind { nothing, handler, figure, exact };
    struct Case {
        const char* text;
        Kind kind;
        const char* output;   // for exact
    };
    // Short commands match as whole words: "pn 8" and "wh" are drawing commands, while "pnx" and
    // "whx" are taken as figures. "bk" accepts no argument, so "bk 1" is a figure too. "ps:" sets
    // the position before and after its text, "ps::[begin]" before it, "ps::[end]" and plain
    // "ps::" not at all.
    const Case cases[] = {
        {"zq:point 1", handler, nullptr},
        {"ps: 1 2 moveto", exact, "100 200 a\n 1 2 moveto\n100 200 a"},
        {"ps:1 2 moveto", exact, "100 200 a\n1 2 moveto\n100 200 a"},
        {"ps::[begin] gsave", exact, "100 200 a\n gsave\n"},
        {"ps::[end] grestore", exact, "\n grestore\n"},
        {"ps:: mydef pop", exact, "\n mydef pop\n"},
        {"ps::%% a comment", exact, "\n%% a comment\n"},
        {"papersize=210mm,297mm", nothing, nullptr},
        {"pn 8", handler, nullptr},
        {"pa 0 0", handler, nullptr},
        {"pnx", figure, nullptr},
        {"landscape", nothing, nullptr},
        {"header=foo.pro", nothing, nullptr},
        {"html:<a href=\"#x\">", nothing, nullptr},   // hyperlink mode is off
        {"wh", handler, nullptr},
        {"wh   ", handler, nullptr},
        {"whx", figure, nullptr},
        {"background gray 0.8", nothing, nullptr},
        {"bk", handler, nullptr},
        {"bk 1", figure, nullptr},
        {"color push gray 0", handler, nullptr},
        {"color pop", handler, nullptr},
        {"fp", handler, nullptr},
        {"fp1", figure, nullptr},
        {"ip", handler, nullptr},
        {"ia 0 0 10 10 0 3", handler, nullptr},
        {"da 0.1", handler, nullptr},
        {"dt 0.05", handler, nullptr},
        {"sp", handler, nullptr},
        {"sp 0.1", handler, nullptr},
        {"sh", handler, nullptr},
        {"sh 0.5", handler, nullptr},
        {"src:12 doc.tex", nothing, nullptr},
        {"ar 0 0 10 10 0 6.28", handler, nullptr},
        {"tx 0F", handler, nullptr},
        {"\" newpath", exact, "100 200 a @beginspecial @setspecial\n newpath\n\n@endspecial"},
        {"!/x 1 def", nothing, nullptr},
        {"xtex:foo", figure, nullptr},
        {"em:linewidth 1pt", figure, nullptr},
        {"   ", nothing, nullptr},
        {"", nothing, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A color push or a half-drawn path from one text must not change what the next one gives.
        reset_specials();
        Outcome o = render(c.text);
        EXPECT_FALSE(o.status.has_value());
        // Ignored texts are read to their end as well; bytes left over would be taken for DVI
        // commands.
        EXPECT_EQ(o.consumed, static_cast<long>(std::strlen(c.text)));
        switch (c.kind) {
            case nothing:
                EXPECT_EQ(o.output, "");
                EXPECT_EQ(o.messages, "");
                break;
            case handler:
                EXPECT_EQ(o.output.find("@beginspecial"), std::string::npos) << o.output;
                EXPECT_EQ(o.messages.find("keyword"), std::string::npos) << o.messages;
                EXPECT_EQ(o.messages.find("psfile"), std::string::npos) << o.messages;
                break;
            case figure:
                // "100 200 a " is ten characters long, so the frame must follow the position
                // directly.
                EXPECT_EQ(o.output.find("@beginspecial"), 10u) << o.output;
                EXPECT_NE(o.output.find("@setspecial"), std::string::npos);
                EXPECT_NE(o.output.find("@endspecial"), std::string::npos);
                EXPECT_NE(o.messages.find("No \\special psfile was given; figure will be blank"), std::string::npos)
                    << o.messages;
                break;
            case exact:
                EXPECT_EQ(o.output, c.output);
                EXPECT_EQ(o.messages, "");
                break;
        }
    }
}

TEST_F(Specials, TrimmingAndTraces) {
    debug_flags = D_SPECIAL;
    // Blanks and control characters are cut from both ends. The blank after "ps::" lies inside the
    // text and survives, which gives " x".
    Outcome o = render(std::string("\t\n  ps:: x \r\n\x01 ", 14));
    EXPECT_EQ(o.output, "\n x\n");
    EXPECT_EQ(o.messages, "Processing special: ps:: x\n");
    o = prescan("  !/y 2 def  ");
    EXPECT_EQ(o.messages, "Preprocessing special: !/y 2 def\n");
    // A special of blanks and control characters does nothing, in either pass.
    o = render(" \t\x01\x1f ");
    EXPECT_EQ(o.output, "");
    EXPECT_EQ(o.messages, "");
    EXPECT_EQ(o.consumed, 5);
    // The "!/y" special above has set the flag, so it is cleared to show that a blank special does
    // not set it.
    prologue_needs = PrologueNeeds{};
    o = prescan("  ");
    EXPECT_EQ(o.messages, "");
    EXPECT_FALSE(prologue_needs.needs_special_header);
}

// A string being collected is shown before a literal that carries no
// position, not after it at wherever the literal moved the point.
TEST_F(Specials, PendingStringBeforeLiteral) {
    test::DviStream input(bytes_of("ps::[end] grestore"));
    CapturedOutput output;
    sync_position();
    string_char('a');
    string_char('b');
    dospecial(18);
    // "next" directly follows the line end that closes the literal, which shows that no new
    // position was written in between.
    emit_token("next");
    EXPECT_EQ(output.text(), "100 200 a(ab)p\n grestore\nnext");
}

TEST_F(Specials, PlotFiles) {
    struct Case {
        const char* text;
        const char* message;   // the copy's message: the file is not found
    };
    // Without quotes the name ends at the first blank, quotes keep blanks in it, and a missing
    // closing quote lets it run to the end of the text. A file that is not found is reported and
    // the run goes on.
    const Case cases[] = {
        {"ps: plotfile fig.ps", "Couldn't find figure file fig.ps; continuing"},
        {"ps: plotfile   \"my fig.ps\" rest", "Couldn't find figure file my fig.ps; continuing"},
        {"ps: plotfile \"open quote", "Couldn't find figure file open quote; continuing"},
        {"ps: plotfile two words", "Couldn't find figure file two; continuing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Outcome o = render(c.text);
        // The position, and no frame around the copy.
        EXPECT_EQ(o.output, "100 200 a 100 200 a");
        EXPECT_NE(o.messages.find(c.message), std::string::npos) << o.messages;
    }
    // A backquote names a command, which secure mode does not run.
    settings.secure = true;
    // The name is not quoted, so it is cut at the first blank and the message speaks of "echo"
    // alone.
    Outcome o = render("ps: plotfile `echo 1 2 moveto");
    EXPECT_EQ(o.output, "100 200 a 100 200 a");
    EXPECT_NE(o.messages.find("Failure to execute echo; continuing"), std::string::npos) << o.messages;
    // " plotfile" needs a blank after it.
    o = render("ps: plotfile");
    EXPECT_EQ(o.output, "100 200 a\n plotfile\n100 200 a");
}

// What follows a plot file is placed afresh: the file may have ended its
// path and left no current point.
TEST_F(Specials, PlotFileCommandOutputIsCopied) {
    // Here the quotes keep the blanks, so the whole command runs; the backquote needs no partner.
    // What the command prints is copied between the two document comments, the first of which
    // names it.
    Outcome o = render("ps: plotfile \"`echo 1 2 moveto\"");
    EXPECT_EQ(o.output, "100 200 a\n%%BeginDocument: echo 1 2 moveto\n1 2 moveto\n\n%%EndDocument\n100 200 a");
}

TEST_F(Specials, LiteralLines) {
    auto literal = [](const std::string& text) {
        CapturedOutput output;
        write_literal(text.c_str());
        return output.text();
    };
    // Without blanks a literal stays on one line, however long.
    std::string solid(200, 'x');
    EXPECT_EQ(literal(solid), "\n" + solid + "\n");

    // With blanks, a line is broken at the first blank after 65 characters.
    std::string words;
    // A word and its blank take 6 columns, so blanks stand after 5, 11, ... 65 and 71 characters.
    // 65 is not yet past the limit, so a full line has 71 characters, or twelve words, and the 40
    // words make three such lines and a short one.
    for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i % 10) + " ";
    std::string written = literal(words);
    ASSERT_GE(written.size(), 2u);
    std::vector<std::string> lines;
    size_t start = 1;
    for (size_t nl; (nl = written.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(written.substr(start, nl - start));
    ASSERT_GE(lines.size(), 3u);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_GE(lines[i].size(), 66u) << lines[i];
        EXPECT_LE(lines[i].size(), 71u) << lines[i];
    }
    // Each break takes the place of one blank, so putting the blanks back must give the same text,
    // apart from the last blank.
    std::string joined;
    for (const std::string& l : lines) joined += l + " ";
    EXPECT_EQ(joined.substr(0, words.size() - 1), words.substr(0, words.size() - 1));

    // Blanks inside a string are kept; escaped parentheses do not end it.
    std::string in_string = "(" + std::string(70, 'a') + " b \\) c) d";
    EXPECT_EQ(literal(in_string), "\n" + std::string("(") + std::string(70, 'a') + " b \\) c)\nd\n");
    // Line ends of the text do not restart the count.
    std::string two_lines = std::string(40, 'a') + "\n" + std::string(30, 'b') + " c";
    EXPECT_EQ(literal(two_lines), "\n" + std::string(40, 'a') + "\n" + std::string(30, 'b') + "\nc\n");
}

TEST_F(Specials, HeaderLiteralsOldestFirst) {
    // The three calls below take 2, 6 and 2 bytes: "!A", then "!B" with two blanks on either side,
    // then "!C". The middle one passes false and its literal is stored all the same.
    test::DviStream input(bytes_of("!A  !B  !C"));
    prescan_special(2, true);
    prescan_special(6, false);
    prescan_special(2, true);
    EXPECT_TRUE(prologue_needs.needs_special_header);
    CapturedOutput output;
    write_header_literals();
    EXPECT_EQ(output.text(), "TeXDict begin @defspecial\n\nA\n\nB\n\nC\n\n@fedspecial end");
    // Every output file gets the same literals.
    CapturedOutput second;
    write_header_literals();
    EXPECT_EQ(second.text(), "TeXDict begin @defspecial\n\nA\n\nB\n\nC\n\n@fedspecial end");
}

TEST_F(Specials, NoHeaderLiteralsWriteNothing) {
    CapturedOutput output;
    write_header_literals();
    // Without literals not even the @defspecial frame is written.
    EXPECT_EQ(output.text(), "");
}

// A page that does not fit its section is scanned again at the start of the
// next: its literals are stored once.
TEST_F(Specials, HeaderLiteralOfARescannedPageStoredOnce) {
    std::vector<uint8_t> bytes = bytes_of("!A!B");
    test::DviStream input(bytes);
    prescan_special(2, true);
    prescan_special(2, true);
    // Going back to the first byte lets the next two calls read the same specials at the same file
    // offsets, as a rescan does.
    std::fseek(dvi_input.stream, 0, SEEK_SET);
    prescan_special(2, true);
    prescan_special(2, true);
    CapturedOutput output;
    write_header_literals();
    EXPECT_EQ(output.text(), "TeXDict begin @defspecial\n\nA\n\nB\n\n@fedspecial end");
}

TEST_F(Specials, PrescanRecordsWhatTheDocumentNeeds) {
    struct Case {
        const char* text;
        bool special_header, color_header;
        const char* header;   // added to the header list, or null
    };
    // "header" matches as a prefix, and '=', blanks and parentheses around the name are stripped:
    // "headers" asks for a file "s", while "header=()" names none and adds nothing to the list.
    // "background" needs the color header alone, "color" needs both.
    const Case cases[] = {
        {"ps: 1 2 moveto", true, false, nullptr},
        {"\" newpath", true, false, nullptr},
        {"pn 8", true, false, nullptr},
        {"psfile=fig.eps", true, false, nullptr},
        {"color push rgb 1 0 0", true, true, nullptr},
        {"background gray 0.5", false, true, nullptr},
        {"!/x 1 def", true, false, nullptr},
        {"xtex:anything", false, false, nullptr},
        {"papersize=1in,2in", false, false, nullptr},
        {"landscape", false, false, nullptr},
        {"header=foo.pro", true, false, "foo.pro"},
        {"header = (bar.pro) ", true, false, "bar.pro"},
        {"header=()", true, false, nullptr},
        {"headers", true, false, "s"},
        {"hello", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Needs and headers add up over a document, so each case clears what the last one
        // recorded.
        reset_headers();
        prologue_needs = PrologueNeeds{};
        settings.paper_width = settings.paper_height = 0;
        Outcome o = prescan(c.text);
        EXPECT_EQ(o.output, "");
        EXPECT_EQ(prologue_needs.needs_special_header, c.special_header);
        EXPECT_EQ(prologue_needs.needs_color_header, c.color_header);
        if (c.header != nullptr) {
            ASSERT_NE(header_list, nullptr);
            EXPECT_STREQ(header_list->name, c.header);
        } else {
            EXPECT_EQ(header_list, nullptr);
        }
    }
}

TEST_F(Specials, PageListPrePassOnlyConsumes) {
    dvi_state.in_page_list_prescan = true;
    Outcome o = prescan("!A");
    EXPECT_EQ(o.consumed, 2);
    EXPECT_FALSE(prologue_needs.needs_special_header);
    // Turned off before writing, so that the empty output shows that "!A" was not stored, and not
    // that the flag held it back.
    dvi_state.in_page_list_prescan = false;
    CapturedOutput output;
    write_header_literals();
    EXPECT_EQ(output.text(), "");
}

TEST_F(Specials, PaperSizeAndLandscape) {
    const std::string both = "both landscape and papersize specified:  ignoring landscape";
    Outcome o = prescan("papersize=210mm,297mm");
    EXPECT_EQ(settings.paper_width, 39158280);
    EXPECT_EQ(settings.paper_height, 55380996);
    EXPECT_EQ(o.messages, "");
    // A second paper size is ignored once both dimensions are set.
    prescan("papersize=148mm,210mm");
    EXPECT_EQ(settings.paper_width, 39158280);
    // Landscape after a paper size: warned and not taken.
    o = prescan("landscape");
    EXPECT_NE(o.messages.find(both), std::string::npos);
    EXPECT_FALSE(settings.landscape);

    // Zero in both dimensions means that no paper size has been chosen yet, so landscape can be
    // taken.
    settings.paper_width = settings.paper_height = 0;
    o = prescan("landscape");
    EXPECT_EQ(o.messages, "");
    EXPECT_TRUE(settings.landscape);
    // A paper size after landscape: warned, landscape off, the size taken.
    o = prescan("papersize = =5in, 3in");
    EXPECT_NE(o.messages.find(both), std::string::npos);
    EXPECT_FALSE(settings.landscape);
    // An inch is 72.27 * 65536 scaled points, 4736286 with the fraction dropped. Whole inches
    // multiply that number, so 5in is 23681430.
    EXPECT_EQ(settings.paper_width, 5 * 4736286);
    EXPECT_EQ(settings.paper_height, 3 * 4736286);

    // A size from -T wins over the document's.
    settings.paper_width = 1;
    settings.paper_height = 2;
    prescan("papersize=1in,1in");
    EXPECT_EQ(settings.paper_width, 1);
    EXPECT_EQ(settings.paper_height, 2);
}

TEST_F(Specials, PaperSizeOverflowEndsTheRun) {
    // The number does not fit into 32 bits. The run ends with status 1 instead of going on with a
    // wrapped size.
    Outcome o = prescan("papersize=99999999999in,1in");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("! arithmetic overflow in parameter"), std::string::npos);
}

TEST_F(Specials, WarningBudget) {
    std::string messages;
    // Of the 53 warnings the first 50 are shown, the 51st gives the notice and the last two give
    // nothing, which makes 51 lines. Odd numbers use "Warning:" and even ones "warning:", and both
    // draw on the same budget.
    for (int i = 1; i <= 53; ++i) {
        Outcome o = render(i % 2 ? "Warning: look " + std::to_string(i) : "warning: look " + std::to_string(i));
        EXPECT_EQ(o.output, "");
        messages += o.messages;
    }
    EXPECT_NE(messages.find("quorv: Warning: look 1\n"), std::string::npos);
    EXPECT_NE(messages.find("quorv: Warning: look 49\n"), std::string::npos);
    EXPECT_NE(messages.find("quorv: warning: look 50\n"), std::string::npos);
    EXPECT_EQ(messages.find("look 51"), std::string::npos);
    EXPECT_EQ(test::count_of(messages, ". . . rest of warnings suppressed"), 1u);
    EXPECT_EQ(test::count_of(messages, "\n"), 51u);
    // Warnings do not spend the error budget.
    CapturedDiag diagnostics;
    special_error("an error");
    EXPECT_EQ(diagnostics.text(), "quorv: an error\n");
}

TEST_F(Specials, SpecialErrorBudget) {
    CapturedDiag diagnostics;
    // 20 errors are shown, the 21st is replaced by the notice and the last two are silent, hence
    // 21 lines.
    for (int i = 1; i <= 23; ++i) special_error(("error " + std::to_string(i)).c_str());
    std::string text = diagnostics.text();
    EXPECT_NE(text.find("quorv: error 20\n"), std::string::npos);
    EXPECT_EQ(text.find("error 21"), std::string::npos);
    EXPECT_EQ(test::count_of(text, "more errors in special, being ignored . . ."), 1u);
    EXPECT_EQ(test::count_of(text, "\n"), 21u);
}

TEST_F(Specials, FatalSpecialErrorEndsTheRun) {
    CapturedDiag diagnostics;
    // A leading '!' makes the message fatal: the run ends with status 1, whatever is left of the
    // budget.
    EXPECT_EQ(test::run_status([] { special_error("! broken"); }), 1);
}

TEST_F(Specials, HtmlSpecialNeedsAnOpeningBracket) {
    // With this mode off, html texts are ignored without a message, as the dispatch test expects.
    // Blanks before the '<' are allowed.
    settings.hyperlink = true;
    Outcome o = render("html: a href");
    EXPECT_EQ(o.messages, "Error in html special\n");
    o = render("html:  <A HREF=\"#sec1\">");
    EXPECT_EQ(o.messages, "");
    EXPECT_EQ(o.output, "");
}

// Special texts of any content and length: nothing is written out of
// bounds, every byte is consumed, and the run goes on.
TEST_F(Specials, AnyTextIsSafe) {
    // The text with a NUL needs its explicit length, since a std::string made from a plain literal
    // would stop there. The longest text has 70007 bytes and still lies within
    // limits::special_text_bytes, past which the run would end.
    std::vector<std::string> texts = {
        "psfile=\"unclosed",
        "psfile='",
        "hsize=",
        "=",
        "==== = =",
        std::string("ps: \x00 hidden", 11),
        std::string("\xff\xfe\x80 psfile=\xc5\xd0", 12),
        "color",
        "color push",
        "background",
        "header=",
        "html:",
        "papersize",
        "Warning",
        "ps:",
        "ps::",
        "ps::[begin]",
        "\"",
        std::string(65536, 'q'),
        "ps: " + std::string(65536, '('),
        "psfile=" + std::string(70000, 'f'),
        "hsize=" + std::string(70000, '9'),
        "angle=1e40 hscale=nan vscale=inf",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        reset_specials();
        Outcome r = render(text);
        EXPECT_FALSE(r.status.has_value()) << r.messages;
        EXPECT_EQ(r.consumed, static_cast<long>(text.size()));
        Outcome p = prescan(text);
        EXPECT_FALSE(p.status.has_value()) << p.messages;
        EXPECT_EQ(p.consumed, static_cast<long>(text.size()));
    }
}

TEST_F(Specials, OverlongOrNegativeLengthEndsTheRun) {
    CapturedDiag diagnostics;
    // The stream holds a single byte, yet the messages expected below are about string space and
    // not the end of the file: the length is checked before anything is read.
    test::DviStream input(bytes_of("x"));
    EXPECT_EQ(test::run_status([] { dospecial(limits::special_text_bytes + 1); }), 1);
    EXPECT_EQ(test::run_status([] { prescan_special(-5, true); }), 1);
    EXPECT_NE(diagnostics.text().find("! out of string space in dospecial"), std::string::npos);
    EXPECT_NE(diagnostics.text().find("! out of string space in prescan_special"), std::string::npos);
}

TEST_F(Specials, SpecialLongerThanTheFileEndsTheRun) {
    // The lambda ignores the real length of 9 bytes and asks for 1000, so reading runs into the
    // end of the stream.
    Outcome o = run("ps: short", [](int32_t) { dospecial(1000); });
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.messages.find("! unexpected eof on DVI file"), std::string::npos);
}

TEST_F(Specials, SpecialLongerThanItsVirtualPacket) {
    const uint8_t packet[] = {'p', 's', ':', ' ', 'x'};
    CapturedDiag diagnostics;
    // While the scope lives, bytes come from the packet and not from the DVI file. It holds 5 and
    // 6 are asked for, so the end of the packet is reported instead of the end of the file.
    PacketScope scope(packet, packet + sizeof packet);
    EXPECT_EQ(test::run_status([] { dospecial(6); }), 1);
    EXPECT_NE(diagnostics.text().find("! unexpected end of virtual packet"), std::string::npos);
}

}  // namespace
}  // namespace quorv
