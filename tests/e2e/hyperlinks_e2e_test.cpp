// Hyperlink mode end to end: html: specials in a DVI file become link
// annotations and named destinations that survive the conversion to PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Conversion;
using test::count_of;
using test::DviBuilder;
using test::sp_per_inch;

bool have(const char* program) {
    std::string output;
    return test::run_command(std::string("command -v ") + program + " >/dev/null 2>&1", &output) == 0;
}

// Two pages of "tst" text: a target on page 2, on page 1 an internal link
// whose text runs over a line end (each line is a box of its own inside the
// page's box, as TeX writes them) and an external link.
DviBuilder linked_document() {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    const int32_t line = sp_per_inch / 4, indent = sp_per_inch / 2;
    dvi.page(1).font(0).push();
    dvi.push().down(line).right(indent).special("html:<a name=\"top\">").chars("abc").special("html:</a>").pop();
    // Line 2 starts the link, line 3 ends it.
    dvi.push().down(2 * line).right(indent).chars("see ").special("html:<a href=\"#sec(1)\">").chars("the first")
        .pop();
    dvi.push().down(3 * line).right(indent).chars("section").special("html:</a>").chars(" and").pop();
    dvi.push().down(4 * line).right(indent).special("html: <A HREF=\"http://example.org/a b\">").chars("web")
        .special("html:</A>").pop();
    dvi.pop().eop();
    dvi.page(2).font(0);
    dvi.push().down(line).right(indent).special("html:<a name=\"sec(1)\">").chars("first").special("html:</a>")
        .pop();
    dvi.eop();
    dvi.postamble();
    return dvi;
}

class HyperlinksE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ghostscript_available() || !have("ps2pdf") || !have("pdfinfo") || !have("qpdf"))
            GTEST_SKIP() << "Ghostscript or poppler-utils are not installed";
        c.write_tfm("tst", test::letters_font());
        std::filesystem::create_directory(c.file("tmp"));
        c.set_env("TMPDIR", c.file("tmp"));
    }
    bool temporary_area_is_empty() const {
        return std::filesystem::is_empty(c.file("tmp")) && !std::filesystem::exists(c.file("head.tmp")) &&
               !std::filesystem::exists(c.file("body.tmp"));
    }
    // doc.ps through ps2pdf into doc.pdf, written out again by qpdf --qdf;
    // empty (and a failure) when either fails.
    std::string pdf_of_document() {
        std::string output;
        const std::string pdf = c.file("doc.pdf");
        if (test::run_command("ps2pdf " + test::shell_quoted(c.file("doc.ps")) + " " + test::shell_quoted(pdf) + " 2>&1",
                              &output) != 0) {
            ADD_FAILURE() << "ps2pdf: " << output;
            return "";
        }
        if (test::run_command("qpdf --qdf --object-streams=disable " + test::shell_quoted(pdf) + " - 2>/dev/null",
                              &output) != 0) {
            ADD_FAILURE() << "qpdf failed";
            return "";
        }
        return output;
    }
    Conversion c;
};

TEST_F(HyperlinksE2E, LinksAndTargetsReachThePdf) {
    c.write_dvi(linked_document());
    auto r = c.run({"-q", "-z", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(temporary_area_is_empty());
    // Two boxes for the link over the line end, one for the external link.
    EXPECT_EQ(count_of(r.ps, "(#sec\\(1\\)) [["), 2u) << r.ps;
    EXPECT_EQ(count_of(r.ps, "(http://example.org/a b) pdfm"), 1u) << r.ps;
    EXPECT_NE(r.ps.find("/TargetAnchors\n2 dict\n"), std::string::npos);

    const std::string qdf = pdf_of_document();
    ASSERT_FALSE(qdf.empty());
    // The destinations: both targets, on their pages.
    std::string output;
    ASSERT_EQ(test::run_command("pdfinfo -dests " + test::shell_quoted(c.file("doc.pdf")), &output), 0) << output;
    EXPECT_NE(output.find("\"top\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"sec(1)\""), std::string::npos) << output;
    // The annotations: three links, two of them to the target.
    output = qdf;
    EXPECT_EQ(count_of(output, "/Subtype /Link"), 3u);
    EXPECT_EQ(count_of(output, "/Dest (sec\\(1\\))") + count_of(output, "/Dest /sec#281#29"), 2u) << output;
    EXPECT_EQ(count_of(output, "/URI (http://example.org/a b)"), 1u);
}

// The link annotations of page `page` (from 1) of a PDF written out by
// qpdf --qdf: the box of each (four numbers) and where it leads.
struct PdfLink {
    std::vector<double> rect;
    std::string dest;
};
std::vector<PdfLink> links_of_page(const std::string& qdf, int page) {
    std::vector<PdfLink> found;
    const size_t start = qdf.find("%% Page " + std::to_string(page) + "\n");
    if (start == std::string::npos) return found;
    const size_t annots = qdf.find("/Annots [", start);
    if (annots == std::string::npos || annots > qdf.find("endobj", start)) return found;
    std::istringstream refs(qdf.substr(annots + 9, qdf.find(']', annots) - annots - 9));
    std::string number, generation, r;
    while (refs >> number >> generation >> r) {
        const size_t object = qdf.find("\n" + number + " 0 obj\n");
        if (object == std::string::npos) continue;
        const std::string body = qdf.substr(object, qdf.find("endobj", object) - object);
        PdfLink link;
        const size_t rect = body.find("/Rect [");
        if (rect != std::string::npos) {
            std::istringstream values(body.substr(rect + 7, body.find(']', rect) - rect - 7));
            double v;
            while (values >> v) link.rect.push_back(v);
        }
        const size_t dest = body.find("/Dest ");
        if (dest != std::string::npos) link.dest = body.substr(dest + 6, body.find('\n', dest) - dest - 6);
        found.push_back(link);
    }
    return found;
}

// A link whose text starts on one page and ends on the next: each page gets
// a box of its own around its part of the text, both leading to the target.
TEST_F(HyperlinksE2E, ALinkOverAPageEndHasABoxOnEachPage) {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    const int32_t inch = sp_per_inch;
    // Page 1: the link starts half an inch in, on a line two inches down.
    // Each line is a box of its own inside the page's box, as TeX writes
    // them; the target's name is that of an operator.
    dvi.page(1).font(0).push();
    dvi.push().down(2 * inch).right(inch / 2).special("html:<a href=\"#end\">").chars("abc").pop();
    dvi.pop().eop();
    // Page 2: its first line, one inch down, ends the link; the target follows.
    dvi.page(2).font(0).push();
    dvi.push().down(inch).chars("abc").special("html:</a>").pop();
    dvi.push().down(3 * inch).special("html:<a name=\"end\">").chars("abc").special("html:</a>").pop();
    dvi.pop().eop();
    dvi.postamble();
    c.write_dvi(dvi);
    auto r = c.run({"-q", "-z", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(temporary_area_is_empty());

    const std::string output = pdf_of_document();
    ASSERT_FALSE(output.empty());
    const std::vector<PdfLink> first = links_of_page(output, 1), second = links_of_page(output, 2);
    ASSERT_EQ(first.size(), 1u) << output;
    ASSERT_EQ(second.size(), 1u) << output;
    for (const PdfLink* link : {&first[0], &second[0]}) {
        EXPECT_TRUE(link->dest == "(end)" || link->dest == "/end") << link->dest;
        ASSERT_EQ(link->rect.size(), 4u);
    }
    // On a letter page the origin lies one inch in from the top left corner;
    // a box reaches from 2 points below the baseline to 10 above it.
    auto expect_box = [](const PdfLink& link, double left, double baseline) {
        const double x1 = std::min(link.rect[0], link.rect[2]), x2 = std::max(link.rect[0], link.rect[2]);
        const double y1 = std::min(link.rect[1], link.rect[3]), y2 = std::max(link.rect[1], link.rect[3]);
        EXPECT_NEAR(x1, left, 1);
        EXPECT_GT(x2, x1 + 5);   // around the three letters
        EXPECT_NEAR(y1, baseline - 2, 1);
        EXPECT_NEAR(y2, baseline + 10, 1);
    };
    {
        SCOPED_TRACE("page 1");
        expect_box(first[0], 72 + 36, 792 - 72 - 144);
    }
    {
        SCOPED_TRACE("page 2");
        expect_box(second[0], 72, 792 - 72 - 72);
    }
}

TEST_F(HyperlinksE2E, AFatalSpecialLeavesNoTemporaryFiles) {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).font(0);
    dvi.special("html:<a href=\"x\" href=\"y\">").chars("abc").eop().postamble();
    c.write_dvi(dvi);
    auto r = c.run({"-q", "-z", "doc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HTML string contains more than one href"), std::string::npos) << r.err;
    EXPECT_TRUE(temporary_area_is_empty());
}

TEST_F(HyperlinksE2E, TwoRunsAtOnceKeepTheirOwnFiles) {
    c.write_dvi(linked_document());
    Conversion other;
    other.write_tfm("tst", test::letters_font());
    other.write_dvi(linked_document());
    other.set_env("TMPDIR", c.file("tmp"));
    // Both runs in the background of one shell, sharing the temporary area.
    std::string output;
    std::string command = "(cd " + test::shell_quoted(c.dir()) + " && TMPDIR=" + test::shell_quoted(c.file("tmp")) +
                          " TEXFONTS=. TEXCONFIG=. HOME=. QUORVHEADERS=" QUORV_SOURCE_DIR "/prologues " +
                          test::shell_quoted(QUORV_BINARY) + " -q -z doc -o one.ps & cd " +
                          test::shell_quoted(other.dir()) + " && TMPDIR=" + test::shell_quoted(c.file("tmp")) +
                          " TEXFONTS=. TEXCONFIG=. HOME=. QUORVHEADERS=" QUORV_SOURCE_DIR "/prologues " +
                          test::shell_quoted(QUORV_BINARY) + " -q -z doc -o two.ps & wait) 2>&1";
    ASSERT_EQ(test::run_command(command, &output), 0) << output;
    std::string one = c.read("one.ps"), two = other.read("two.ps");
    EXPECT_EQ(count_of(one, "%%Page:"), 2u);
    EXPECT_EQ(count_of(two, "%%Page:"), 2u);
    EXPECT_EQ(count_of(one, "/TargetAnchors\n2 dict\n"), 1u);
    EXPECT_EQ(count_of(two, "/TargetAnchors\n2 dict\n"), 1u);
    EXPECT_TRUE(temporary_area_is_empty());
}

// Sections of one page each in one file: every section's pages reach the
// document, not only the last section's, and the links of every section
// find their procedures.
TEST_F(HyperlinksE2E, EverySectionOfTheFileKeepsItsPagesAndLinks) {
    DviBuilder dvi;
    dvi.preamble().font_def(0, "tst");
    for (int page = 1; page <= 3; ++page) {
        std::string url = "http://example.org/" + std::to_string(page);
        dvi.page(page).font(0).push().down(sp_per_inch).right(sp_per_inch);
        dvi.special("html:<a href=\"" + url + "\">").chars("web").special("html:</a>").pop().eop();
    }
    dvi.postamble();
    c.write_dvi(dvi);
    auto r = c.run({"-q", "-z", "-S", "1", "doc"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(temporary_area_is_empty());
    EXPECT_EQ(count_of(r.ps, "%QUORVBeginSection\n"), 3u);
    for (const char* bop : {"\n1 0 bop", "\n2 1 bop", "\n3 2 bop"}) EXPECT_NE(r.ps.find(bop), std::string::npos) << bop;
    test::GhostscriptResult gs = test::gs_bbox(c.file("doc.ps"));
    EXPECT_TRUE(gs.ok()) << gs.output;
    EXPECT_EQ(gs.pages.size(), 3u);

    const std::string output = pdf_of_document();
    ASSERT_FALSE(output.empty());
    for (int page = 1; page <= 3; ++page)
        EXPECT_EQ(count_of(output, "/URI (http://example.org/" + std::to_string(page) + ")"), 1u) << page;
}

}  // namespace
}  // namespace quorv
