#include "output/paper.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.hpp"
#include "base/settings.hpp"
#include "output/headers.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::run_status;

struct DimensionCase {
    const char* text;
    int32_t value;
    const char* rest;      // what is left after the length
    // Given without the program name and the newline, which the test adds; PaperCase::warnings
    // holds the complete text instead.
    const char* warning;   // expected message, or ""
};

class ParseDimension : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(ParseDimension, ReadsScaledPoints) {
    const DimensionCase& c = GetParam();
    reset_messages();
    CapturedDiag diag;
    // parse_dimension moves this pointer past what it has read, so the caller can go on with the
    // text after the length.
    const char* p = c.text;
    EXPECT_EQ(parse_dimension(&p), c.value) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
    // An empty warning makes the whole expected output empty, so a case without one also requires
    // silence.
    std::string expected = c.warning[0] ? std::string("quorv: ") + c.warning + "\n" : "";
    EXPECT_EQ(diag.text(), expected) << c.text;
}

// A missing number counts as 10 and reading goes on from there: ".5in" becomes 10.5 inches, 10.5 *
// 4736286 = 49731003, and "cm" becomes 10 cm. An unknown unit is left unread, so "2PT" gives two
// inches with "PT" as the rest. Blanks between number and unit are skipped, and a unit ends after
// its two letters, which leaves "ch" of "1inch".
INSTANTIATE_TEST_SUITE_P(
    Units, ParseDimension,
    ::testing::Values(
        DimensionCase{"1cm", 1864680, "", ""}, DimensionCase{"1pt", 65536, "", ""},
        DimensionCase{"1pc", 786432, "", ""}, DimensionCase{"1mm", 186468, "", ""},
        DimensionCase{"1sp", 1, "", ""}, DimensionCase{"1bp", 65782, "", ""},
        DimensionCase{"1dd", 70124, "", ""}, DimensionCase{"1cc", 841489, "", ""},
        DimensionCase{"1in", 4736286, "", ""},
        // Fractions: a half is rounded to the nearest scaled point.
        DimensionCase{"8.5in", 40258431, "", ""}, DimensionCase{"210mm", 39158280, "", ""},
        DimensionCase{"1.23456in", 5847182, "", ""}, DimensionCase{"1.234567in", 5847182, "", ""},
        DimensionCase{"0.5pt", 32768, "", ""}, DimensionCase{"2.54cm", 4736287, "", ""},
        DimensionCase{"-1.5cm", -2797020, "", ""}, DimensionCase{"-0pt", 0, "", ""},
        DimensionCase{"3 pt,4pt", 196608, ",4pt", ""}, DimensionCase{"1inch", 4736286, "ch", ""},
        DimensionCase{"16383pt", 1073676288, "", ""}, DimensionCase{"1000000000sp", 1000000000, "", ""},
        // Unit names are case-sensitive; a missing unit means inches.
        DimensionCase{"12", 56835432, "", "expected units!  assuming inches."},
        DimensionCase{"1.5 ,", 7104429, ",", "expected units!  assuming inches."},
        DimensionCase{"2PT", 9472572, "PT", "expected units!  assuming inches."},
        DimensionCase{"cm", 18646800, "", "expected number!  returning 10"},
        DimensionCase{".5in", 49731003, "", "expected number!  returning 10"}));

TEST(ParseDimensionOverflow, TooLargeIsFatal) {
    // 16383pt and 1000000000sp are still accepted above. The limit applies to the result in scaled
    // points, so 300in fails although its number is small, and it holds for negative lengths as
    // well.
    for (const char* text : {"16385pt", "10000000000sp", "300in", "-16385pt"}) {
        reset_messages();
        CapturedDiag diag;
        const char* p = text;
        EXPECT_EQ(run_status([&] { parse_dimension(&p); }), 1) << text;
        EXPECT_EQ(diag.text(), "quorv: ! arithmetic overflow in parameter\n") << text;
    }
}

TEST(ParseDimensionPair, BlanksAndCommas) {
    reset_messages();
    int32_t a = 0, b = 0;
    parse_dimension_pair("  8.5in , 11in", &a, &b);
    EXPECT_EQ(a, 40258431);
    EXPECT_EQ(b, 52099146);
    // Two commas in a row separate the lengths just as one does; the second length is not taken as
    // empty.
    parse_dimension_pair("-1in,,2cm", &a, &b);
    EXPECT_EQ(a, -4736286);
    EXPECT_EQ(b, 3729360);
}

TEST(PaperPoints, RoundsUpToPostScriptPoints) {
    // Letter comes out at exactly 612 by 792: rounding up must not push a size that is already
    // whole to the next point.
    EXPECT_EQ(sp_to_ps_points(letter_width), 612);
    EXPECT_EQ(sp_to_ps_points(letter_height), 792);
    EXPECT_EQ(sp_to_ps_points(39158280), 596);   // 210 mm is 595.28 points
    EXPECT_EQ(sp_to_ps_points(55380996), 842);   // 297 mm is 841.89 points
}

// The paper list of a typical configuration.
struct PaperList {
    PaperSize letter{"letter", 40258437, 52099154, "\n!%%DocumentPaperSizes: Letter\nletter", nullptr};
    PaperSize a4{"a4", 39158280, 55380996, "\na4 first", nullptr};
    PaperSize a4_again{"A4", 39158280, 55380996, "\na4 second", nullptr};
    PaperSize any{"unknown", 0, 0, "\nany", nullptr};

    // Chains the records in the given order through their own next fields, which matters because
    // the first one is the default and the last match by name wins. The global list then points
    // into this object, so it must outlive every use of the list.
    void link(std::vector<PaperSize*> order) {
        paper_sizes = nullptr;
        PaperSize** tail = &paper_sizes;
        for (PaperSize* p : order) {
            p->next = nullptr;
            *tail = p;
            tail = &p->next;
        }
    }
};

enum List { none, letter_a4, letter_a4_a4, letter_a4_any, a4_only };

struct PaperCase {
    const char* what;
    List list;
    const char* format;
    const char* size;     // for -T, or null
    bool landscape, epsf, crop;
    // Compared as text. The built-in letter record has an empty code, which sets it apart from the
    // records of the list.
    const char* chosen_code;   // the chosen record's code tells which one it is
    int32_t width, height;     // settings afterwards
    bool landscape_after;
    // The record's own size afterwards. It differs from its definition when the record takes over
    // the size asked for, as the any-size record does.
    int32_t record_width, record_height;
    const char* warnings;
};

// LW to AH repeat the sizes in PaperList. CROP is what crop marks add to both the width and the
// height.
constexpr int32_t LW = 40258437, LH = 52099154, AW = 39158280, AH = 55380996, CROP = 2376335;

class ChoosePaper : public ::testing::TestWithParam<PaperCase> {};

TEST_P(ChoosePaper, Rules) {
    const PaperCase& c = GetParam();
    reset_run_state();
    // Built anew for each case, because choose_paper may write a size into the record it picks.
    PaperList papers;
    switch (c.list) {
    case none: break;
    case letter_a4: papers.link({&papers.letter, &papers.a4}); break;
    case letter_a4_a4: papers.link({&papers.letter, &papers.a4, &papers.a4_again}); break;
    case letter_a4_any: papers.link({&papers.letter, &papers.a4, &papers.any}); break;
    case a4_only: papers.link({&papers.a4}); break;
    }
    settings.paper_format = c.format;
    // Without a size the width and height stay as the reset left them, which is how choose_paper
    // sees that none was given.
    if (c.size != nullptr) parse_dimension_pair(c.size, &settings.paper_width, &settings.paper_height);
    settings.landscape = c.landscape;
    settings.try_epsf = c.epsf;
    settings.crop_marks = c.crop;
    CapturedDiag diag;
    choose_paper();
    ASSERT_NE(chosen_paper, nullptr);
    EXPECT_STREQ(chosen_paper->code, c.chosen_code) << c.what;
    EXPECT_EQ(settings.paper_width, c.width) << c.what;
    EXPECT_EQ(settings.paper_height, c.height) << c.what;
    EXPECT_EQ(paper_width_sp(), c.width) << c.what;
    EXPECT_EQ(paper_height_sp(), c.height) << c.what;
    EXPECT_EQ(settings.landscape, c.landscape_after) << c.what;
    EXPECT_EQ(chosen_paper->width, c.record_width) << c.what;
    EXPECT_EQ(chosen_paper->height, c.record_height) << c.what;
    EXPECT_EQ(diag.text(), c.warnings) << c.what;
    // The header must be at the head of the list with crop marks and must not be there without
    // them.
    bool crop_header = header_list != nullptr && std::string(header_list->name) == "crop.pro";
    EXPECT_EQ(crop_header, c.crop) << c.what;
    // The choice is made once.
    PaperSize* first = chosen_paper;
    choose_paper();
    EXPECT_EQ(chosen_paper, first);
    // The records are local to this test, so the global list must not go on pointing to them.
    paper_sizes = nullptr;
}

const char* const no_warning = "";
const char* const L = "\n!%%DocumentPaperSizes: Letter\nletter";

// A given size decides the orientation: 8.5in,11in clears landscape, and 11in,8.5in sets it.
// Matching allows a tolerance, as 8.5in is 40258431 while the letter record has 40258437. With no
// match the default record takes the size, upright: 200mm,100mm is stored as 100 by 200 with
// landscape on. The any-size record keeps 100mm,50mm as given, without landscape. A name given
// with -t fixes the record, and -T then only draws a message: 8.5in is wider than A4, so it warns
// although 11in is shorter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChoosePaper,
    ::testing::Values(
        PaperCase{"nothing given: first definition", letter_a4, nullptr, nullptr, false, false, false, L, LW, LH,
                  false, LW, LH, no_warning},
        PaperCase{"empty list: built-in letter", none, nullptr, nullptr, false, false, false, "", LW, LH, false,
                  LW, LH, no_warning},
        PaperCase{"landscape turns the size", letter_a4, nullptr, nullptr, true, false, false, L, LH, LW, true,
                  LW, LH, no_warning},
        PaperCase{"by name: last match, any case", letter_a4_a4, "a4", nullptr, false, false, false,
                  "\na4 second", AW, AH, false, AW, AH, no_warning},
        PaperCase{"by name: no match falls back", letter_a4, "nosuch", nullptr, false, false, false, L, LW, LH,
                  false, LW, LH, "quorv: no match for papersize\n"},
        PaperCase{"by size", letter_a4, nullptr, "8.5in,11in", true, false, false, L, 40258431, 52099146, false,
                  LW, LH, no_warning},
        PaperCase{"by size turned", letter_a4, nullptr, "11in,8.5in", false, false, false, L, 52099146,
                  40258431, true, LW, LH, no_warning},
        PaperCase{"by size within a quarter inch", letter_a4, nullptr, "211mm,296mm", false, false, false,
                  "\na4 first", 39344748, 55194528, false, AW, AH, no_warning},
        PaperCase{"crop marks on a turned page: the any-size record holds the sheet upright", letter_a4_any,
                  nullptr, nullptr, true, false, true, "\nany", LH + CROP, LW + CROP, true, LW + CROP, LH + CROP,
                  "quorv: warning: -k crop marks wanted, but no paper size specified; using default\n"},
        PaperCase{"size fits the any-size definition", letter_a4_any, nullptr, "100mm,50mm", false, false, false,
                  "\nany", 18646800, 9323400, false, 18646800, 9323400, no_warning},
        PaperCase{"no size match: first definition takes the size", letter_a4, nullptr, "100mm,100mm", false,
                  false, false, L, 18646800, 18646800, false, 18646800, 18646800,
                  "quorv: no match for special paper size found; using default\n"},
        PaperCase{"no size match, wider than high: landscape", letter_a4, nullptr, "200mm,100mm", false, false,
                  false, L, 37293600, 18646800, true, 18646800, 37293600,
                  "quorv: no match for special paper size found; using default\n"},
        PaperCase{"-t with a larger -T", letter_a4, "a4", "8.5in,11in", false, false, false, "\na4 first",
                  40258431, 52099146, false, AW, AH, "quorv: warning: -t selected paper may be too small\n"},
        PaperCase{"-t with a smaller -T", letter_a4, "a4", "200mm,280mm", false, false, false, "\na4 first",
                  37293600, 52211040, false, AW, AH, "quorv: note: -t selected paper may be too large\n"},
        PaperCase{"-t with a matching -T", letter_a4, "a4", "210mm,297mm", false, false, false, "\na4 first",
                  AW, AH, false, AW, AH, no_warning},
        PaperCase{"-t landscape compares turned", letter_a4, "a4", "297mm,210mm", true, false, false,
                  "\na4 first", AH, AW, true, AW, AH, no_warning},
        PaperCase{"EPSF gets letter", a4_only, nullptr, nullptr, false, true, false, "", LW, LH, false, LW, LH,
                  no_warning},
        PaperCase{"EPSF in landscape uses the list", a4_only, nullptr, nullptr, true, true, false, "\na4 first",
                  AH, AW, true, AW, AH, no_warning},
        PaperCase{"crop marks without a size", none, nullptr, nullptr, false, false, true, "", LW + CROP,
                  LH + CROP, false, LW + CROP, LH + CROP,
                  "quorv: warning: -k crop marks wanted, but no paper size specified; using default\n"
                  "quorv: no match for special paper size found; using default\n"},
        PaperCase{"crop marks with a size", letter_a4_any, nullptr, "100mm,50mm", false, false, true, "\nany",
                  18646800 + CROP, 9323400 + CROP, false, 18646800 + CROP, 9323400 + CROP, no_warning}));

}  // namespace
}  // namespace quorv
