#include "resources/hyperlinks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "driver/run.hpp"
#include "output/document.hpp"
#include "passes/render.hpp"
#include "output/output_stream.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::read_file;
using test::run_status;
using test::TempDir;

class Hyperlinks : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.hyperlink = true;
        settings.quiet = true;
        settings.hres = settings.vres = 300;
        hyperlink_event(LinkEvent::section_start);
        hyperlink_event(LinkEvent::page_start);
    }
    void TearDown() override { reset_run_state(); }

    // An html: special's text as the dispatcher hands it over.
    static void html(const std::string& text) {
        std::vector<char> copy(text.begin(), text.end());
        copy.push_back(0);
        html_special(copy.data());
    }
    // Merges the head and body files into the document and reads it back;
    // the document is written under a temporary name until it ends.
    static std::string merged_document() {
        merge_hyperlink_files();
        std::string written = output_file_name();
        std::fclose(out.stream);
        out.stream = nullptr;
        std::string text = read_file(written);
        discard_unfinished_output();
        return text;
    }
    static void at(int32_t h, int32_t v) {
        hh = h;
        vv = v;
    }
    // The renderer's pop: the position before it is remembered, the level
    // lowered, the stored position restored.
    static void pop_to(int32_t h, int32_t v) {
        render_links.pop_hh = hh;
        render_links.pop_vv = vv;
        --render_links.push_level;
        at(h, v);
        hyperlink_event(LinkEvent::pop);
    }
};

TEST_F(Hyperlinks, ExternalAndInternalLinksWriteTheirAnnotationForms) {
    CapturedOutput output;
    // 300 pixels are one inch: x = 72 + 72 h / 300, y = 792 - 72 - 72 v / 300.
    at(300, 600);
    html("a href=\"http://example.org/\"");
    at(600, 600);
    html("/a");
    at(0, 0);
    html("a href=\"#intro\"");
    at(150, 300);
    html("/A");
    std::string text = output.text();
    EXPECT_NE(text.find(" [[144 574 216 586] [1 1 1 [3 3]] [0 0 1]] (http://example.org/) pdfm "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" (#intro) [[72 718 108 658] [1 1 1 [3 3]] [0 0 1]] pdfm "), std::string::npos)
        << text;
}

TEST_F(Hyperlinks, TargetsWriteNoAnnotation) {
    CapturedOutput output;
    html("a name=\"sec1\"");
    html("/a");
    EXPECT_EQ(output.text().find("pdfm"), std::string::npos);
}

TEST_F(Hyperlinks, NamesAreEscapedInsideStrings) {
    CapturedOutput output;
    html("a href=\"x(y)\\z\x01\"");
    html("/a");
    EXPECT_NE(output.text().find("(x\\(y\\)\\\\z\\001) pdfm"), std::string::npos) << output.text();
}

TEST_F(Hyperlinks, ALinkOverALineEndGivesTwoBoxes) {
    CapturedOutput output;
    render_links.push_level = 2;  // inside the line's box
    at(300, 600);
    html("a href=\"http://a/\"");
    at(900, 600);
    // The line ends: the pop brings h back more than 30 pixels to the left,
    // to a level below the anchor's.
    pop_to(0, 600);
    std::string first = output.text();
    EXPECT_NE(first.find("[[144 574 288 586]"), std::string::npos) << first;
    // The next line: a vertical move, then its first character.
    at(0, 660);
    hyperlink_event(LinkEvent::vertical_move);
    ++render_links.push_level;
    hyperlink_event(LinkEvent::push);
    at(0, 660);
    hyperlink_event(LinkEvent::before_mark);
    at(300, 660);
    html("/a");
    std::string text = output.text();
    EXPECT_NE(text.find("[[72 560 144 572] [1 1 1 [3 3]] [0 0 1]] (http://a/) pdfm"), std::string::npos) << text;
    EXPECT_EQ(test::count_of(text, "pdfm"), 2u);
}

TEST_F(Hyperlinks, APopThatStaysOnTheLineDoesNotBreakTheBox) {
    CapturedOutput output;
    render_links.push_level = 1;
    at(300, 600);
    html("a href=\"http://a/\"");
    render_links.push_level = 3;
    at(320, 600);
    pop_to(300, 600);  // back 20 pixels only: a kern inside the line
    at(400, 600);
    pop_to(0, 600);    // far back to the left, but not below the anchor's level
    EXPECT_EQ(output.text().find("pdfm"), std::string::npos) << output.text();
}

TEST_F(Hyperlinks, ALinkOverAPageEndIsClosedOnEachPage) {
    CapturedOutput output;
    render_links.push_level = 2;
    at(300, 3000);
    html("a href=\"http://a/\"");
    at(600, 3000);
    pop_to(0, 3000);  // the last line of the page ends
    at(0, 3100);
    hyperlink_event(LinkEvent::vertical_move);
    hyperlink_event(LinkEvent::page_end);
    hyperlink_event(LinkEvent::page_start);
    at(0, 0);
    hyperlink_event(LinkEvent::before_mark);
    at(300, 0);
    html("/a");
    std::string text = output.text();
    EXPECT_EQ(test::count_of(text, "(http://a/) pdfm"), 2u) << text;
}

TEST_F(Hyperlinks, AttributeAndNestingMessages) {
    struct Case {
        const char* text;
        const char* message;
        bool fatal;
    };
    const Case cases[] = {
        {"a href='x'", "Improper href. Missing opening double quote", true},
        {"a href=\"x", "Improper href. Missing closing double quote", true},
        {"a href \"x\"", "No equal sign", true},
        {"a Href=\"x\"", "Not valid href or name html reference", true},
        {"a title=\"x\"", "Not valid href or name html reference", true},
        {"a href=\"x\" href=\"y\"", "HTML string contains more than one href", true},
        {"img src=\"x\"", "No A in html special", false},
        {"/a", "In html, /A found without previous A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_hyperlinks();
        CapturedOutput output;
        CapturedDiag diag;
        auto status = run_status([&] { html(c.text); });
        std::string messages = diag.text();
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        if (c.fatal)
            EXPECT_EQ(status, std::optional<int>(1));
        else
            EXPECT_FALSE(status.has_value());
    }
}

// An anchor that names nothing has no box: a page or line end inside it
// starts none and breaks none, and its close finds no record, whatever an
// earlier anchor was called.
TEST_F(Hyperlinks, AnAnchorWithoutAttributesHasNoBoxToContinue) {
    for (bool earlier_anchor : {false, true}) {
        SCOPED_TRACE(earlier_anchor);
        reset_hyperlinks();
        CapturedOutput output;
        CapturedDiag diag;
        auto status = run_status([&] {
            if (earlier_anchor) {
                html("a href=\"#old\"");
                html("/a");
            }
            html("a");
            hyperlink_event(LinkEvent::page_end);
            hyperlink_event(LinkEvent::page_start);
            hyperlink_event(LinkEvent::before_mark);
            hyperlink_event(LinkEvent::vertical_move);
            hyperlink_event(LinkEvent::push);
            html("/a");
        });
        EXPECT_EQ(status, std::optional<int>(1));
        EXPECT_NE(diag.text().find("!Null lookup"), std::string::npos) << diag.text();
        EXPECT_EQ(test::count_of(output.text(), "pdfm"), earlier_anchor ? 1u : 0u) << output.text();
    }
}

TEST_F(Hyperlinks, AnEmptyNameIsAcceptedAndASecondOpeningIsRefused) {
    CapturedOutput output;
    CapturedDiag diag;
    auto status = run_status([] {
        html("a href=\"\"");
        html("a href=\"y\"");
        html("/a");
    });
    EXPECT_FALSE(status.has_value());
    EXPECT_NE(diag.text().find("previous html not closed with /A"), std::string::npos);
    EXPECT_NE(output.text().find(" () pdfm "), std::string::npos) << output.text();
}

// An anchor opened without an href or a name has no box: going on with it
// over a page end writes nothing, and closing it finds no record, also when
// an earlier anchor left its name behind.
TEST_F(Hyperlinks, AnAnchorWithoutAttributesHasNoRecord) {
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        reset_hyperlinks();
        hyperlink_event(LinkEvent::page_start);
        CapturedOutput output;
        CapturedDiag diag;
        auto status = run_status([&] {
            if (earlier) {
                html("a href=\"#x\"");
                html("/a");
            }
            html("a");
            hyperlink_event(LinkEvent::page_end);
            hyperlink_event(LinkEvent::page_start);
            hyperlink_event(LinkEvent::before_mark);
            html("/a");
        });
        EXPECT_EQ(status, std::optional<int>(1));
        EXPECT_NE(diag.text().find("Null lookup"), std::string::npos) << diag.text();
        EXPECT_EQ(test::count_of(output.text(), "pdfm"), earlier ? 1u : 0u) << output.text();
    }
}

// The merge: head.tmp gets the target dictionary and the setup's end, and
// both files go into the output.
TEST_F(Hyperlinks, MergeAddsTheTargetDictionaryBetweenHeadAndBody) {
    TempDir dir;
    std::string output_name = dir.file("out.ps");
    settings.output_name = output_name.c_str();
    open_hyperlink_file("head.tmp", false);
    emit_raw_text("%!PS-Adobe-2.0\nHEAD\n");
    std::fclose(out.stream);
    open_hyperlink_file("body.tmp", false);
    emit_raw_text("BODY\n");
    at(0, 0);  // near the top: the view height is limited to 792
    html("a name=\"top\"");
    html("/a");
    at(0, 3300);  // near the bottom of the page: limited to 198
    html("a name=\"bottom\"");
    html("/a");
    at(0, 300);
    html("a href=\"#missing\"");
    html("/a");
    CapturedDiag diag;
    std::string text = merged_document();
    EXPECT_EQ(text.rfind("%!PS-Adobe-2.0\nHEAD\nend\nHPSdict begin\n/TargetAnchors\n2 dict\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("dup (top) [1 [72 718 72 730] 792] put\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dup (bottom) [1 [72 -74 72 -62] 198] put\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntargetdump-hook def\nTeXDict begin\n%%EndSetup\nBODY\n"), std::string::npos) << text;
    std::string messages = diag.text();
    EXPECT_NE(messages.find("Oh no, link not found in target hashtable"), std::string::npos) << messages;
    EXPECT_NE(messages.find("#missing"), std::string::npos) << messages;
}

// An anchor may be a target and a link at once: the box is written as a
// link and listed as a target; a second href (or a second name) in one
// anchor is still refused.
TEST_F(Hyperlinks, AnAnchorThatIsATargetAndALink) {
    TempDir dir;
    std::string output_name = dir.file("out.ps");
    settings.output_name = output_name.c_str();
    open_hyperlink_file("head.tmp", false);
    std::fclose(out.stream);
    open_hyperlink_file("body.tmp", false);
    at(300, 600);
    html("a name=\"here\" href=\"#here\"");
    at(600, 600);
    html("/a");
    CapturedDiag diag;
    std::string text = merged_document();
    EXPECT_NE(text.find("(#here) [[144 574 216 586]"), std::string::npos) << text;
    EXPECT_NE(text.find("dup (here) [1 [144 574 216 586] 774] put"), std::string::npos) << text;
    EXPECT_EQ(diag.text(), "");
    for (const char* twice : {"a href=\"#x\" name=\"y\" href=\"#z\"", "a name=\"x\" name=\"y\""}) {
        reset_hyperlinks();
        CapturedOutput output;
        CapturedDiag messages;
        EXPECT_EQ(run_status([&] { html(twice); }), 1) << twice;
        EXPECT_NE(messages.text().find("!HTML string contains more than one href"), std::string::npos);
    }
}

// Target names and the names of internal links become PostScript names:
// past 127 characters they are cut, with a warning, on both sides alike; an
// external link is a string and keeps its whole length.
TEST_F(Hyperlinks, LongNamesAreCutWhereTheyBecomeNames) {
    CapturedOutput output;
    CapturedDiag diag;
    const std::string name(10000, 'n');
    html("a href=\"#" + name + "\"");
    html("/a");
    html("a href=\"http://" + name + "\"");
    html("/a");
    std::string text = output.text();
    EXPECT_NE(text.find("(#" + std::string(127, 'n') + ")"), std::string::npos);
    EXPECT_EQ(text.find(std::string(128, 'n') + ")"), text.find("http://") + 7 + 10000 - 128) << text.size();
    EXPECT_EQ(test::count_of(diag.text(), "html: name longer than 127 characters cut"), 1u) << diag.text();
}

// The temporary files are the run's own: no directory lists them, neither
// TMPDIR nor the current one, and what was written is read back whole.
TEST_F(Hyperlinks, TheTemporaryFilesAreListedInNoDirectory) {
    TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    open_hyperlink_file("head.tmp", false);
    emit_raw_text("HEAD\n");
    std::fclose(out.stream);
    open_hyperlink_file("head.tmp", true);
    emit_raw_text("MORE");
    std::fclose(out.stream);
    out.stream = nullptr;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_FALSE(std::filesystem::exists("head.tmp"));
    {
        CapturedOutput output;
        append_hyperlink_file("head.tmp");
        EXPECT_EQ(output.text(), "HEAD\nMORE\n");
    }
    // Opened anew (the next section file), the file starts empty.
    open_hyperlink_file("head.tmp", false);
    std::fclose(out.stream);
    out.stream = nullptr;
    {
        CapturedOutput output;
        append_hyperlink_file("head.tmp");
        EXPECT_EQ(output.text(), "");
    }
    remove_hyperlink_files();
    unsetenv("TMPDIR");
}

// Neither a line end nor a page end inside an anchor without attributes
// has a box to close or to start again.
TEST_F(Hyperlinks, AnAnchorWithoutAttributesBreaksNoBox) {
    {
        reset_hyperlinks();
        CapturedOutput output;
        CapturedDiag diag;
        EXPECT_FALSE(run_status([] {
                         render_links.push_level = 2;
                         at(300, 600);
                         html("a ");
                         at(600, 600);
                         pop_to(0, 600);
                         hyperlink_event(LinkEvent::vertical_move);
                         hyperlink_event(LinkEvent::before_mark);
                         hyperlink_event(LinkEvent::page_end);
                         hyperlink_event(LinkEvent::page_start);
                         hyperlink_before_special();
                     }).has_value());
        EXPECT_EQ(diag.text(), "");
        EXPECT_EQ(output.text().find("pdfm"), std::string::npos) << output.text();
    }
}

}  // namespace
}  // namespace quorv
