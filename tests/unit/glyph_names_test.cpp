// Glyph names of bitmap fonts: which encoding file a font's TFM coding
// scheme or name calls for, the encoding files we ship, and the choice for
// a font (font map first, glyph names switched off by configuration).
#include "fonts/glyph_names.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "fonts/font_map.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"
#include "support/tfm_builder.hpp"

namespace quorv {
namespace {

std::string or_null(const char* s) { return s == nullptr ? "(null)" : s; }

TEST(GlyphNames, CodingSchemesCallForTheirEncodingFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"TEX TEXT", "quorv-ot1.enc"},
        {"TEX TEXT WITHOUT F-LIGATURES", "quorv-ot1.enc"},
        {"TEX TYPEWRITER TEXT", "quorv-ot1tt.enc"},
        {"TEX MATH ITALIC", "quorv-oml.enc"},
        {"TEX MATH SYMBOLS", "quorv-oms.enc"},
        {"TEX MATH EXTENSION", "quorv-omx.enc"},
        {"EXTENDED TEX FONT ENCODING - LATIN", "quorv-t1.enc"},
        {"EC ENCODING /CORK/", "quorv-t1.enc"},
        {"T1ENCODING", "quorv-t1.enc"},
        {"TEX TEXT COMPANION SYMBOLS 1---TS1", "quorv-ts1.enc"},
        {"TS1 ENCODING /TEXT COMPANION FOR EC/", "quorv-ts1.enc"},
        // Schemes of other encodings, and none at all.
        {"TEX TEXT IN ADOBE SETTING", nullptr},
        {"TEX EXTENDED ASCII", nullptr},
        {"TEX MATH ITALIC SUBSET", nullptr},
        {"UNSPECIFIED", nullptr},
        {"", nullptr},
    };
    for (const auto& [scheme, file] : cases)
        EXPECT_EQ(or_null(encoding_file_for_scheme(scheme)), or_null(file)) << scheme;
}

TEST(GlyphNames, FontNamesCallForEncodingFilesByTheLongestPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"cmr10", "quorv-ot1.enc"},        {"cmbx12", "quorv-ot1.enc"},     {"cmb10", "quorv-ot1.enc"},
        {"cmsl10", "quorv-ot1.enc"},       {"cmsltt10", "quorv-ot1tt.enc"}, {"cmtt8", "quorv-ot1tt.enc"},
        {"cmmib10", "quorv-oml.enc"},      {"cmbsy10", "quorv-oms.enc"},    {"cmsy7", "quorv-oms.enc"},
        {"cmex10", "quorv-omx.enc"},       {"ecrm1000", "quorv-t1.enc"},    {"tcrm1000", "quorv-ts1.enc"},
        {"cmtex10", nullptr},              {"cminch", nullptr},             {"msam10", nullptr},
        {"cm", nullptr},                   {"", nullptr},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(or_null(encoding_file_for_font_name(name)), or_null(file)) << name;
}

std::string vector_name_of(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text.c_str(), f);
    std::rewind(f);
    std::string name = encoding_vector_name(f);
    std::fclose(f);
    return name;
}

TEST(GlyphNames, TheVectorNameIsTheFilesFirstLiteralName) {
    const std::pair<std::string, std::string> cases[] = {
        {"/T1Encoding [ /grave /acute ] def", "T1Encoding"},
        {"% a comment /NotThis\n  %another\r\n\t/Vec[/a]def", "Vec"},
        {"/Glued[", "Glued"},
        {"T1Encoding [ ] def", ""},            // no literal name first
        {"% only a comment", ""},
        {"", ""},
        {"/ [ ] def", ""},                     // the empty name
        {"/" + std::string(127, 'n') + " [", std::string(127, 'n')},
        {"/" + std::string(128, 'n') + " [", ""},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(vector_name_of(text), name) << text;
}

// The names of an encoding file, as a PostScript reader splits them.
std::vector<std::string> names_in(const std::string& path, std::string* vector) {
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line)) {
        size_t comment = line.find('%');
        text += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
    }
    std::istringstream words(text);
    std::vector<std::string> names;
    std::string word;
    words >> *vector;
    words >> word;
    EXPECT_EQ(word, "[") << path;
    while (words >> word && word != "]") names.push_back(word);
    words >> word;
    EXPECT_EQ(word, "def") << path;
    return names;
}

// Our encoding files: 256 names each, no name twice (two codes with one
// name would be one glyph to a PDF maker), and the names that text relies on.
TEST(GlyphNames, ShippedEncodingFilesHoldOneNamePerCode) {
    const std::map<std::string, std::map<int, std::string>> files = {
        {"quorv-ot1.enc", {{12, "uni00660069"}, {14, "uni006600660069"}, {34, "quotedblright"},
                           {92, "quotedblleft"}, {123, "endash"}, {124, "emdash"}, {65, "A"}, {128, ".notdef"}}},
        {"quorv-ot1tt.enc", {{34, "quotedbl"}, {92, "backslash"}, {123, "braceleft"}, {32, "uni2423"}}},
        {"quorv-oml.enc", {{11, "alpha"}, {61, "slash"}, {97, "a"}}},
        {"quorv-oms.enc", {{0, "uni2212"}, {106, "bar"}, {65, "A"}}},
        {"quorv-omx.enc", {{0, "parenleft.big"}, {88, "uni2211.display"}}},
        {"quorv-t1.enc", {{0xE7, "ccedilla"}, {0xFF, "germandbls"}, {0x15, "endash"}, {0x1C, "uni00660069"},
                          {0xC9, "Eacute"}, {0x10, "quotedblleft"}}},
        {"quorv-ts1.enc", {{0xBF, "Euro"}, {0xA9, "copyright"}, {0x41, ".notdef"}}},
    };
    for (const auto& [file, expected] : files) {
        std::string path = std::string(QUORV_SOURCE_DIR) + "/prologues/" + file;
        std::string vector;
        std::vector<std::string> names = names_in(path, &vector);
        ASSERT_EQ(names.size(), 256u) << file;
        std::set<std::string> seen;
        for (const std::string& n : names) {
            ASSERT_GT(n.size(), 1u) << file;
            EXPECT_EQ(n[0], '/') << file << " " << n;
            if (n != "/.notdef") {
                EXPECT_TRUE(seen.insert(n).second) << file << " names " << n << " twice";
            }
        }
        for (const auto& [code, name] : expected) EXPECT_EQ(names[static_cast<size_t>(code)], "/" + name) << file;
        std::FILE* f = std::fopen(path.c_str(), "r");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ("/" + encoding_vector_name(f), vector) << file;
        std::fclose(f);
    }
}

class BitmapGlyphNames : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        std::string here = dir.path() + "/";
        paths.tfm.dirs = {pool_string(here.c_str())};
        paths.config.dirs = {pool_string(here.c_str())};
        paths.header.dirs = {pool_string(here.c_str()), pool_string(QUORV_SOURCE_DIR "/prologues/")};
    }
    void TearDown() override { paths = PathSettings{}; }

    void write_tfm(const std::string& name, const std::string& scheme) {
        test::TfmSpec spec;
        spec.chars = {{65, test::fix_one / 2}};
        spec.coding_scheme = scheme;
        test::write_file(dir.file(name + ".tfm"), test::build_tfm(spec));
    }
    static std::vector<std::string> headers() {
        std::vector<std::string> names;
        for (NameListEntry* e = header_list; e != nullptr; e = e->next) names.push_back(e->name);
        return names;
    }
    static std::string names_for(const char* font_name) {
        FontDescriptor font;
        font.name = font_name;
        return or_null(bitmap_glyph_names(&font));
    }

    test::TempDir dir;
};

TEST_F(BitmapGlyphNames, TheSchemeDecidesAndTheNameOnlyWhenTheSchemeSaysNothing) {
    write_tfm("qtext", "TeX text");
    write_tfm("qmath", "TeX math italic");
    write_tfm("cmtt10", "TeX text");        // the scheme wins over the name
    write_tfm("cmsy10", "");                // no scheme: the name decides
    write_tfm("ecrm1000", "UNSPECIFIED");   // an unusual scheme: the name decides
    write_tfm("qother", "TeX extended ASCII");
    test::CapturedDiag diag_text;
    EXPECT_EQ(names_for("qtext"), "QuorvOT1Encoding");
    EXPECT_EQ(names_for("qmath"), "QuorvOMLEncoding");
    EXPECT_EQ(names_for("cmtt10"), "QuorvOT1Encoding");
    EXPECT_EQ(names_for("cmsy10"), "QuorvOMSEncoding");
    EXPECT_EQ(names_for("ecrm1000"), "QuorvT1Encoding");
    EXPECT_EQ(names_for("qother"), "(null)");
    EXPECT_EQ(names_for("cmmi10"), "QuorvOMLEncoding");  // no TFM at all
    EXPECT_EQ(names_for("qnone"), "(null)");
    EXPECT_EQ(diag_text.text(), "");
    // Each file is sent once, in the order the fonts needed them.
    EXPECT_EQ(headers(), (std::vector<std::string>{"quorv-ot1.enc", "quorv-oml.enc", "quorv-oms.enc",
                                                    "quorv-t1.enc"}));
    settings.bitmap_glyph_names = false;
    EXPECT_EQ(names_for("qtext"), "(null)");
}

TEST_F(BitmapGlyphNames, AnEncodingTheFontMapGivesComesFirst) {
    write_tfm("qmapped", "TeX text");
    write_tfm("qbroken", "TeX text");
    test::write_file(dir.file("mine.enc"), "% mine\n/MineEncoding [ /a /b ] def\n");
    test::write_file(dir.file("empty.enc"), "% nothing here\n");
    test::write_file(dir.file("test.map"),
                     "qmapped QMapped <mine.enc <qmapped.pfb\nqbroken QBroken <empty.enc\n"
                     "qgone QGone <gone.enc\nqplain QPlain <qplain.pfb\n");
    read_font_map(dir.file("test.map").c_str());
    write_tfm("qplain", "TeX math symbols");
    test::CapturedDiag diag_text;
    EXPECT_EQ(names_for("qmapped"), "MineEncoding");
    EXPECT_EQ(names_for("qplain"), "QuorvOMSEncoding");  // its line names no encoding
    EXPECT_EQ(names_for("qbroken"), "(null)");
    EXPECT_EQ(names_for("qgone"), "(null)");
    EXPECT_EQ(names_for("qgone"), "(null)");  // told once
    EXPECT_EQ(diag_text.text(),
              "quorv: encoding file empty.enc defines no encoding vector; its names are not used\n"
              "quorv: can't find encoding file gone.enc; the glyphs of bitmap fonts keep numeric names\n");
    EXPECT_EQ(headers(), (std::vector<std::string>{"mine.enc", "quorv-oms.enc"}));
}

}  // namespace
}  // namespace quorv
