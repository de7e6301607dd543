// The font map: what map lines make, the order of the hash chains, the
// resident decision, and the font programs a section sends.
#include "fonts/font_map.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "driver/config_file.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "output/document.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/tfm_builder.hpp"
#include "type1/t1part.hpp"

namespace quorv {
namespace {

using test::fix_one;

std::string text_or_null(const char* s) { return s == nullptr ? "(null)" : s; }

class FontMap : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
        dvi_state.fix_factor = 1.0 / 16;  // 2^-20 pt in scaled points
        dvi_state.size_tolerance = 66;
        dvi_state.pixel_factor = 300.0 / 4736287;
        dvi_state.magnification = 1000;
        dir_slash = dir.path() + "/";
        paths.tfm.dirs = {pool_string(dir_slash.c_str())};
        paths.config.dirs = {pool_string(dir_slash.c_str())};
    }
    void TearDown() override {
        paths = PathSettings{};
        debug_flags = 0;
    }

    // Reads `text` as a map file of the test directory.
    void read_map(const std::string& text, const std::string& name = "test.map") {
        test::write_file(dir.file(name), text);
        read_font_map(dir.file(name).c_str());
    }
    void write_tfm(const std::string& name, int characters = 3) {
        test::TfmSpec spec;
        for (int i = 0; i < characters; ++i) spec.chars.push_back({'a' + i, fix_one / 2});
        test::write_file(dir.file(name + ".tfm"), test::build_tfm(spec));
    }
    FontDescriptor* font(const char* name, const char* area = "") {
        fonts_.push_back(std::make_unique<FontDescriptor>());
        FontDescriptor* f = fonts_.back().get();
        f->name = name;
        f->area = area;
        f->scaled_size = f->design_size = 10 << 16;
        f->dpi = f->loaded_dpi = 300;
        return f;
    }

    test::TempDir dir;
    std::string dir_slash;
    std::vector<std::unique_ptr<FontDescriptor>> fonts_;
};

TEST_F(FontMap, MapLinesMakeTheirEntries) {
    struct Case {
        const char* line;
        const char* tex;  // null: the line makes no entry
        const char* ps = nullptr;
        const char* font_file = nullptr;
        const char* encoding = nullptr;
        const char* instructions = nullptr;
        const char* headers = nullptr;
    };
    const Case cases[] = {
        {"onlytex", "onlytex", "onlytex", nullptr, nullptr, nullptr, nullptr},
        {"three CMR10 Second", "three", "Second", nullptr, nullptr, nullptr, nullptr},
        {"quotes X \"first one\" \"second\"", "quotes", "X", nullptr, nullptr, "second", nullptr},
        {"lm ec-lm \"enclmec ReEncodeFont\" <lm-ec.enc <lmr10.pfb", "lm", "ec-lm", "lmr10.pfb", "lm-ec.enc",
         "enclmec ReEncodeFont", "lm-ec.enc"},
        {"order P <a.pro <b.enc <c.pfa <d.ps", "order", "P", "c.pfa", "b.enc", nullptr, "a.pro b.enc d.ps"},
        {"upper P <FONT.PFB <x.PFA", "upper", "P", "x.PFA", nullptr, nullptr, nullptr},
        {"blanks P <  \t lmr10.pfb", "blanks", "P", "lmr10.pfb", nullptr, nullptr, nullptr},
        {"tabs\tP\t\"1.2 ExtendFont\"\t<8r.enc", "tabs", "P", nullptr, "8r.enc", "1.2 ExtendFont", "8r.enc"},
        {"open P \"no closing quote <x.pfb", "open", "P", nullptr, nullptr, "no closing quote <x.pfb", nullptr},
        {"glued P \"0.167 SlantFont\"Q", "glued", "Q", nullptr, nullptr, "0.167 SlantFont", nullptr},
        {"empty P \"\" <", "empty", "P", nullptr, nullptr, "", nullptr},
        {"plain\"quote P", "plain\"quote", "P", nullptr, nullptr, nullptr, nullptr},
        {"high\xe9 P\x01Q", "high\xe9", "Q", nullptr, nullptr, nullptr, nullptr},
        {"crlf P <f.pfb\r", "crlf", "P", "f.pfb", nullptr, nullptr, nullptr},
        {"\"only instructions\" <x.pfb", nullptr},
        {" leading blank", nullptr},
        {"\tleading tab", nullptr},
        {"*star", nullptr},
        {"#hash", nullptr},
        {";semicolon", nullptr},
        {"%percent", nullptr},
        {"", nullptr},
    };
    std::string text;
    for (const Case& c : cases) text += std::string(c.line) + "\n";
    read_map(text);
    int entries = 0;
    for (int b = 0; b < font_map_buckets; ++b)
        for (ResidentFont* e = font_map_chain(b); e != nullptr; e = e->next) ++entries;
    int expected = 0;
    for (const Case& c : cases) {
        if (c.tex == nullptr) continue;
        ++expected;
        ResidentFont* e = find_resident(c.tex);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(text_or_null(e->ps_name), c.ps) << c.line;
        EXPECT_EQ(text_or_null(e->font_file), text_or_null(c.font_file)) << c.line;
        EXPECT_EQ(text_or_null(e->encoding_file), text_or_null(c.encoding)) << c.line;
        EXPECT_EQ(text_or_null(e->instructions), text_or_null(c.instructions)) << c.line;
        EXPECT_EQ(text_or_null(e->headers), text_or_null(c.headers)) << c.line;
        EXPECT_STREQ(e->used_name, c.tex);
        EXPECT_NE(e->used_name, e->tex_name);  // a copy of its own
        EXPECT_EQ(e->sent, 0);
    }
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(find_resident_by_ps_name("ec-lm"), find_resident("lm"));
    EXPECT_EQ(find_resident_by_ps_name("nothing"), nullptr);
}

// The header list of a line has no length limit of its own: a list of
// 300 characters keeps every name, in order.
TEST_F(FontMap, LongHeaderListKeepsEveryName) {
    std::string line = "many P", expected;
    for (int i = 0; i < 30; ++i) {
        std::string name = "head" + std::to_string(100 + i) + ".ps";
        line += " <" + name;
        expected += (i > 0 ? " " : "") + name;
    }
    ASSERT_GT(expected.size(), 199u);
    read_map(line + " <many.pfb\n");
    ResidentFont* e = find_resident("many");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(text_or_null(e->headers), expected);
    EXPECT_STREQ(e->font_file, "many.pfb");
}

TEST_F(FontMap, MissingMapIsIgnored) {
    read_font_map(dir.file("absent.map").c_str());
    settings.font_map_name = "absent.map";
    complete_font_map();
    for (int b = 0; b < font_map_buckets; ++b) EXPECT_EQ(font_map_chain(b), nullptr);
}

TEST_F(FontMap, BucketOfAName) {
    EXPECT_EQ(font_map_bucket(""), 12);
    EXPECT_EQ(font_map_bucket("a"), (97 + 24) % 73);
    EXPECT_EQ(font_map_bucket("ab"), (98 + 2 * ((97 + 24) % 73)) % 73);
    // Bytes count as unsigned.
    EXPECT_EQ(font_map_bucket("\xff"), (255 + 24) % 73);
}

// A name's chain lists its entries: from the additional maps of the
// configuration, the one read last first, then the configured map in file
// order.
TEST_F(FontMap, ConfigurationMapsComeFirstThenTheConfiguredMapInOrder) {
    test::write_file(dir.file("first.map"), "x A1\nx A2\n");
    test::write_file(dir.file("second.map"), "x B1\nx B2\n");
    test::write_file(dir.file("main.map"), "x C1\nx C2\n");
    test::write_file(dir.file("quorv.ini"), "p +first.map\np main.map\np +second.map\n");
    read_config(nullptr);
    EXPECT_STREQ(settings.font_map_name, "main.map");
    complete_font_map();
    std::vector<std::string> chain;
    for (ResidentFont* e = font_map_chain(font_map_bucket("x")); e != nullptr; e = e->next)
        if (std::strcmp(e->tex_name, "x") == 0) chain.push_back(e->ps_name);
    EXPECT_EQ(chain, (std::vector<std::string>{"B2", "B1", "A2", "A1", "C1", "C2"}));
    EXPECT_STREQ(find_resident("x")->ps_name, "B2");
}

// A "p +" line may name the path along which its map is looked for; the
// map trees of TeX installations keep maps in subdirectories.
TEST_F(FontMap, AdditionalMapAlongItsOwnPath) {
    std::filesystem::create_directories(dir.file("tree/fonts/map/some/deeper"));
    test::write_file(dir.file("tree/fonts/map/some/deeper/deep.map"), "deep DeepFont <deep.pfb\n");
    test::write_file(dir.file("quorv.ini"), "p +deep.map " + dir.file("nowhere") + ";" + dir.file("tree/fonts/map!!") +
                                                "\np +absent.map " + dir.file("tree!!") + "\n");
    read_config(nullptr);
    ASSERT_NE(find_resident("deep"), nullptr);
    EXPECT_STREQ(find_resident("deep")->font_file, "deep.pfb");
    // Without a path it is looked for along the configuration path only.
    reset_font_map();
    read_font_map("deep.map");
    EXPECT_EQ(find_resident("deep"), nullptr);
}

TEST_F(FontMap, ResidentFontTakesTheMapsNameHeadersAndMetrics) {
    read_map("tfont PSFont \".5 ExtendFont\" <one.pro <two.enc <three.pfb <four.ps\n");
    write_tfm("tfont");
    for (const char* h : {"one.pro", "two.enc", "four.ps"}) test::write_file(dir.file(h), "% header\n");
    paths.header.dirs = {pool_string(dir_slash.c_str())};
    FontDescriptor* f = font("tfont");
    f->chars['z'].packed = reinterpret_cast<uint8_t*>(f);  // cleared when the font turns resident
    debug_flags = D_FONTS;
    test::CapturedDiag diag_text;
    EXPECT_EQ(check_resident(f), 3);
    EXPECT_EQ(f->resident, find_resident("tfont"));
    EXPECT_EQ(f->name, f->resident->used_name);
    EXPECT_EQ(f->kind, FK_BITMAP);
    EXPECT_EQ(f->chars['z'].packed, nullptr);
    for (int code : {'a', 'b', 'c'}) EXPECT_EQ(f->chars[code].flags, CF_AVAILABLE);
    EXPECT_NE(f->chars['a'].pixel_width, 0);
    EXPECT_TRUE(prologue_needs.needs_resident_fonts_header);
    EXPECT_NE(diag_text.text().find("Font tfont <PSFont> is resident.\n"), std::string::npos);
    ASSERT_NE(document_fonts, nullptr);
    EXPECT_STREQ(document_fonts->name, "PSFont");
    // The headers in line order, the first one belonging to the font.
    std::vector<std::string> names, owners;
    for (NameListEntry* e = header_list; e != nullptr; e = e->next) {
        names.push_back(e->name);
        owners.push_back(text_or_null(e->font_name));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"one.pro", "two.enc", "four.ps"}));
    EXPECT_EQ(owners, (std::vector<std::string>{"PSFont", "(null)", "(null)"}));
    EXPECT_EQ(header_font_name, nullptr);
    EXPECT_EQ(find_resident_font(font("tfont")), find_resident("tfont"));
}

TEST_F(FontMap, FontsThatAreNotResident) {
    read_map("inarea P\ndownload P <d.pfb\nprinter Times-Roman\nempty E\n");
    for (const char* n : {"inarea", "download", "printer", "notmapped"}) write_tfm(n);
    write_tfm("empty", 0);

    // A font with a directory of its own is never resident.
    FontDescriptor* in_area = font("inarea", "/some/dir/");
    EXPECT_EQ(check_resident(in_area), 0);
    EXPECT_EQ(in_area->resident, nullptr);
    EXPECT_EQ(check_resident(font("notmapped")), 0);

    // -V: a font with a program to download goes to bitmaps; one the
    // printer has stays resident.
    settings.ps_fonts_as_bitmaps = true;
    debug_flags = D_FONTS;
    {
        test::CapturedDiag diag_text;
        FontDescriptor* download = font("download");
        EXPECT_EQ(check_resident(download), 0);
        EXPECT_EQ(download->resident, nullptr);
        EXPECT_EQ(diag_text.text(), "Using PK font download for <P>.\n");
    }
    debug_flags = 0;
    EXPECT_EQ(check_resident(font("printer")), 3);
    settings.ps_fonts_as_bitmaps = false;
    EXPECT_EQ(check_resident(font("download")), 3);

    // Metrics without characters leave the font to the other kinds.
    FontDescriptor* empty = font("empty");
    EXPECT_EQ(check_resident(empty), 0);
    EXPECT_EQ(empty->resident, nullptr);
    EXPECT_EQ(find_resident_font(font("empty")), nullptr);
}

TEST_F(FontMap, SentMarksClearAtEachSection) {
    read_map("a A\nb B\n");
    find_resident("a")->sent = 1;
    find_resident("b")->sent = 1;
    clear_resident_sent();
    EXPECT_EQ(find_resident("a")->sent, 0);
    EXPECT_EQ(find_resident("b")->sent, 0);
}

// Font programs of a section: sent at the first entry that needs them,
// once per PostScript name, whole or reduced to the merged codes.
class SectionPrograms : public FontMap {
protected:
    void SetUp() override {
        FontMap::SetUp();
        read_map("one Shared <shared.pfa\ntwo Shared <shared.pfa\nthree Other <other.pfa\n"
                 "printer Times-Roman\nrecoded Shared <shared.pfa <other.enc\nprintershared Shared\n");
        for (const char* n : {"shared.pfa", "other.pfa"})
            test::write_file(dir.file(n), std::string("%!PS-AdobeFont-1.0: ") + n + "\n");
        paths.header.dirs = {pool_string(dir_slash.c_str())};
    }
    SectionFont& add(const char* tex_name, std::vector<int> codes) {
        FontDescriptor* f = font(tex_name);
        f->resident = find_resident(tex_name);
        f->kind = FK_BITMAP;
        SectionFont entry;
        entry.font = f;
        for (int c : codes) entry.chars_used[c >> 4] |= static_cast<uint16_t>(0x8000u >> (c & 15));
        entries.push_back(entry);
        return entries.back();
    }
    std::string download() {
        entries.push_back(SectionFont{});
        Section section;
        section.fonts = entries.data();
        test::CapturedOutput output;
        status = test::run_status([&] { download_resident_fonts(&section); });
        return output.text();
    }
    std::vector<SectionFont> entries;
    std::optional<int> status;
};

TEST_F(SectionPrograms, WholeProgramsOncePerPostScriptName) {
    settings.partial_download = false;
    add("printer", {'a'});
    add("one", {'a'});
    add("three", {'b'});
    add("two", {'c'});
    std::string text = download();
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(test::count_of(text, "%%BeginFont: Shared\n%!PS-AdobeFont-1.0: shared.pfa\n"), 1u) << text;
    EXPECT_EQ(test::count_of(text, "%%BeginFont: Other\n%!PS-AdobeFont-1.0: other.pfa\n"), 1u) << text;
    EXPECT_EQ(test::count_of(text, "%%BeginFont:"), 2u);
    EXPECT_LT(text.find("shared.pfa"), text.find("other.pfa"));
}

// A TeX font that names the PostScript font without its program does not
// keep the program from being sent for a later one that names it.
TEST_F(SectionPrograms, ProgramComesWithTheFirstFontThatNamesIt) {
    for (bool partial : {false, true}) {
        entries.clear();
        settings.partial_download = partial;
        add("printershared", {'a'});
        add("one", {'b'});
        std::string text = download();
        EXPECT_EQ(test::count_of(text, "%%BeginFont: Shared\n"), 1u) << text;
        if (partial) {
            EXPECT_EQ(used_codes['a'], 1);
            EXPECT_EQ(used_codes['b'], 1);
        }
    }
}

TEST_F(SectionPrograms, FiguresMarkTheirFonts) {
    settings.partial_download = false;
    SectionFont& e = add("printer", {});
    e.figure_font = 2;
    FontDescriptor* f = e.font;
    download();
    EXPECT_EQ(f->ps_flags, 1);
}

TEST_F(SectionPrograms, PartialDownloadMergesTheCodesOfFontsSharingAProgram) {
    settings.partial_download = true;
    add("one", {'a', 200});
    add("three", {'x'});
    add("two", {'b', 200, 7});
    std::string text = download();
    std::vector<int> marked;
    for (int c = 0; c < 256; ++c)
        if (used_codes[c]) marked.push_back(c);
    // The last program sent was Other (code x); Shared went first with the
    // codes of both of its fonts, which its download left behind when it
    // failed, as it does while partial download is not built.
    if (status.has_value()) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(marked, (std::vector<int>{7, 'a', 'b', 200}));
        EXPECT_EQ(test::count_of(text, "%%BeginFont: Shared\n"), 1u);
    } else {
        EXPECT_EQ(marked, (std::vector<int>{'x'}));
        EXPECT_EQ(test::count_of(text, "%%BeginFont: Shared\n"), 1u);
        EXPECT_EQ(test::count_of(text, "%%EndFont\n"), 2u);
    }
}

TEST_F(SectionPrograms, PartialDownloadSendsNothingForUnusedFonts) {
    settings.partial_download = true;
    add("one", {});
    add("two", {});
    std::string text = download();
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(text, "");
}

// Codes of fonts that reach one program through different encodings name
// different glyphs; the whole program serves them all.
TEST_F(SectionPrograms, DifferentEncodingsOfOneProgramSendItWhole) {
    settings.partial_download = true;
    add("one", {'a'});
    add("recoded", {'b'});
    std::string text = download();
    EXPECT_EQ(status, std::nullopt);
    EXPECT_EQ(test::count_of(text, "%%BeginFont: Shared\n%!PS-AdobeFont-1.0: shared.pfa\n"), 1u) << text;
}

TEST_F(SectionPrograms, ProgressAndComments) {
    settings.partial_download = false;
    settings.quiet = false;
    settings.no_comments = true;
    add("one", {'a'});
    test::CapturedDiag diag_text;
    std::string text = download();
    EXPECT_EQ(diag_text.text(), "<shared.pfa>");
    EXPECT_EQ(text.find("%%"), std::string::npos);
    EXPECT_NE(text.find("%!PS-AdobeFont-1.0: shared.pfa"), std::string::npos);
}

}  // namespace
}  // namespace quorv
