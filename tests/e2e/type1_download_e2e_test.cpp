// Type 1 font programs sent by the binary for a font of the font map, made
// by the Type 1 builder: a good font prints its glyphs whole and reduced; a
// damaged one that cannot be reduced is sent whole with one warning (and,
// copied whole, the copy's own), and whatever was written is a finished
// document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"
#include "support/type1_builder.hpp"
#include "support/vf_builder.hpp"

namespace quorv {
namespace {

using test::CharString;
using test::Type1FontSpec;

const char document_end[] = "\nuserdict /end-hook known{end-hook}if\n%%EOF\n";

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Glyphs a and b (squares, b calls subroutine 4) under the standard
// encoding, so codes 97 and 98.
Type1FontSpec letters_type1() {
    Type1FontSpec spec;
    CharString subr4;
    subr4.n(0).n(0).op(21).op(11);
    spec.subrs = {CharString::subr_return(), CharString::subr_return(), CharString::subr_return(),
                  CharString::subr_return(), subr4};
    spec.glyphs = {{"a", CharString::glyph(600)}, {"b", CharString::calling(600, {4})}};
    return spec;
}

class Type1Download : public ::testing::Test {
protected:
    void SetUp() override {
        c.write_tfm("tst", test::letters_font());
        c.set_env("QUORVHEADERS", QUORV_SOURCE_DIR "/prologues;" + c.dir());
        test::DviBuilder dvi;
        dvi.preamble().font_def(0, "tst").page(1);
        dvi.down(test::sp_per_inch).right(test::sp_per_inch).font(0).chars("ab").eop().postamble();
        c.write_dvi(dvi);
    }
    test::ConversionResult convert(const std::string& font_file, const std::string& bytes,
                                   const std::string& download) {
        c.write("psfonts.map", "tst QTestFont <" + font_file + "\n");
        c.write(font_file, bytes);
        return c.run({"-q", download, "doc"});
    }
    test::Conversion c;
};

TEST_F(Type1Download, FontPrintsWholeAndReduced) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "no Ghostscript";
    for (const char* download : {"-j", "-j0"}) {
        SCOPED_TRACE(download);
        test::ConversionResult r = convert("f.pfb", test::build_pfb(letters_type1()), download);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test::count_of(r.ps, "%%BeginFont: QTestFont\n"), 1u);
        EXPECT_TRUE(ends_with(r.ps, document_end));
        c.write("out.ps", r.ps);
        test::GhostscriptResult gs = test::gs_bbox(c.file("out.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        ASSERT_EQ(gs.pages.size(), 1u);
        EXPECT_FALSE(gs.pages[0].empty);
    }
}

// A virtual font whose packets set characters of the Type 1 font: the
// reduced font holds the glyphs the packets set, no more.
TEST_F(Type1Download, VirtualFontOverAType1FontSendsTheGlyphsItsPacketsSet) {
    test::VfFile vf;
    vf.fonts = {{0, "tst"}};
    vf.chars = {{'x', test::packet(test::DviBuilder().set_char('a').set_char('b'))},
                {'y', test::packet(test::DviBuilder().set_char('b'))}};
    c.write("vtst.vf", test::build_vf(vf));
    c.write("psfonts.map", "tst QTestFont <f.pfb\n");
    c.write("f.pfb", test::build_pfb(letters_type1()));
    const struct {
        const char* text;
        std::vector<std::string> glyphs;
    } cases[] = {{"x", {".notdef", "a", "b"}}, {"y", {".notdef", "b"}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        test::DviBuilder dvi;
        dvi.preamble().font_def(0, "vtst").page(1);
        dvi.down(test::sp_per_inch).right(test::sp_per_inch).font(0).chars(k.text).eop().postamble();
        c.write_dvi(dvi);
        test::ConversionResult r = c.run({"-q", "doc"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string begin = "%%BeginFont: QTestFont\n";
        size_t from = r.ps.find(begin);
        ASSERT_NE(from, std::string::npos);
        from += begin.size();
        test::ReducedFont reduced = test::parse_reduced(r.ps.substr(from, r.ps.find("%%EndFont", from) - from));
        ASSERT_TRUE(reduced.ok);
        EXPECT_EQ(reduced.glyphs, k.glyphs);
        if (!test::ghostscript_available()) continue;
        c.write("out.ps", r.ps);
        test::GhostscriptResult gs = test::gs_bbox(c.file("out.ps"));
        EXPECT_TRUE(gs.ok()) << gs.output;
        ASSERT_EQ(gs.pages.size(), 1u);
        EXPECT_FALSE(gs.pages[0].empty);
    }
}

TEST_F(Type1Download, DamagedFontsAreSentWholeWithTheirWarningAndAFinishedDocument) {
    const Type1FontSpec spec = letters_type1();
    const std::string pfb = test::build_pfb(spec);
    const std::string pfa = test::build_pfa(spec);
    // The segment boundaries of the PFB file: after each 6-byte header (the
    // file then ends inside a segment) and after each segment's data.
    const std::string clear = test::pfb_segment(1, test::type1_cleartext(spec));
    const std::string trailer = test::pfb_segment(1, test::type1_trailer());
    const size_t binary_end = pfb.size() - 2 - trailer.size();
    const struct {
        size_t at;
        bool inside;
    } boundaries[] = {{0, false},         {6, true},           {clear.size(), false}, {clear.size() + 6, true},
                      {binary_end, false}, {binary_end + 6, true}, {pfb.size() - 2, false}};

    std::string wrong_eexec = test::type1_cleartext(spec);
    {
        std::string cipher = test::eexec_encrypt(test::type1_private_text(spec));
        for (char& ch : cipher) ch = static_cast<char>(ch ^ 0x5a);
        wrong_eexec = test::pfb_segment(1, wrong_eexec) + test::pfb_segment(2, cipher) + trailer +
                      test::pfb_segment(3, "");
    }
    Type1FontSpec missing_subr = spec;
    missing_subr.glyphs[0].program = CharString::calling(600, {12});
    Type1FontSpec seac_loop = spec;
    seac_loop.glyphs[0].program = CharString::seac('a', 'a');

    struct Case {
        std::string what;
        std::string file;
        std::string bytes;
        std::string download;
        int status;
        std::string message;  // empty: none at all
    };
    std::vector<Case> cases;
    for (const auto& cut : boundaries) {
        const std::string where = "PFB cut at " + std::to_string(cut.at);
        // Not reduced, it is sent whole as far as it goes.
        cases.push_back({where, "f.pfb", pfb.substr(0, cut.at), "-j", 0, "quorv: Font f.pfb cannot be reduced ("});
        // Copied whole, the font is converted as far as it goes: a warning
        // when it ends inside a segment, nothing when between segments.
        if (cut.at > clear.size())
            cases.push_back({where + ", copied whole", "f.pfb", pfb.substr(0, cut.at), "-j0", 0,
                             cut.inside ? "premature EOF in MS-DOS font file" : ""});
    }
    const size_t zeros = pfa.find(std::string(64, '0'));
    cases.push_back({"PFA cut before its zeros", "f.pfa", pfa.substr(0, zeros), "-j", 0,
                     "quorv: Font f.pfa cannot be reduced (the hexadecimal private part is not followed by its zeros)"});
    cases.push_back({"PFA cut in its cleartext", "f.pfa", pfa.substr(0, 60), "-j", 0,
                     "quorv: Font f.pfa cannot be reduced (there is no \"currentfile eexec\")"});
    cases.push_back({"wrong eexec data", "f.pfb", wrong_eexec, "-j", 0,
                     "quorv: Font f.pfb cannot be reduced (its private part has no /CharStrings); it is sent whole\n"});
    cases.push_back({"missing subroutine", "f.pfb", test::build_pfb(missing_subr), "-j", 0,
                     "quorv: Font f.pfb cannot be reduced (a glyph calls a subroutine the font does not have in "
                     "glyph /a); it is sent whole\n"});
    cases.push_back({"seac loop", "f.pfb", test::build_pfb(seac_loop), "-j", 0, ""});

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        test::ConversionResult r = convert(k.file, k.bytes, k.download);
        EXPECT_EQ(r.status, k.status) << r.err;
        if (k.message.empty()) EXPECT_EQ(r.err, "");
        else EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
        EXPECT_TRUE(ends_with(r.ps, document_end)) << r.ps.substr(r.ps.size() > 300 ? r.ps.size() - 300 : 0);
    }

    // A font file that is not there.
    c.write("psfonts.map", "tst QTestFont <absent.pfb\n");
    test::ConversionResult r = c.run({"-q", "-j", "doc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("absent.pfb: No such file or directory"), std::string::npos) << r.err;
    EXPECT_TRUE(ends_with(r.ps, document_end));
}

}  // namespace
}  // namespace quorv
