// Reading Type 1 fonts for partial download: the two file forms, the file
// errors, and the structural errors of the private part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/type1_builder.hpp"
#include "base/messages.hpp"
#include "config/search_paths.hpp"
#include "type1/t1part.hpp"

namespace quorv::test {
namespace {

Type1FontSpec small_font() {
    Type1FontSpec spec;
    CharString subr4;
    subr4.n(0).n(0).op(21).op(11);
    spec.subrs = {CharString::subr_return(), CharString::subr_return(), CharString::subr_return(),
                  CharString::subr_return(), subr4, subr4};
    spec.glyphs = {{"A", CharString::calling(600, {4})}, {"B", CharString::glyph(550)},
                   {"C", CharString::calling(500, {5})}};
    return spec;
}

// A PFA file whose private part is the given plain text.
std::string pfa_with_private(const Type1FontSpec& spec, const std::string& plain) {
    std::string cipher = eexec_encrypt(plain);
    std::string hex;
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < cipher.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(cipher[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
        if (i % 32 == 31) hex += '\n';
    }
    return type1_cleartext(spec) + hex + "\n" + type1_trailer();
}

TEST(T1PartReading, PfbAndPfaFormsGiveTheSameReducedFont) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    spec.binary_segments = 3;
    write_file(dir.file("f.pfb"), build_pfb(spec));
    spec.hex_upper = true;
    spec.hex_line = 38;  // odd-sized lines: pairs never split at a line end
    write_file(dir.file("f.pfa"), build_pfa(spec));
    SubsetRun pfb = run_subset(dir.path(), "f.pfb", {'A'});
    SubsetRun pfa = run_subset(dir.path(), "f.pfa", {'A'});
    ASSERT_EQ(pfb.result, 1) << pfb.messages;
    ASSERT_EQ(pfa.result, 1) << pfa.messages;
    EXPECT_EQ(pfb.output, pfa.output);
    ReducedFont reduced = parse_reduced(pfb.output);
    ASSERT_TRUE(reduced.ok);
    EXPECT_EQ(reduced.subrs, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(reduced.glyphs, (std::vector<std::string>{".notdef", "A"}));
}

TEST(T1PartReading, RealFontInBothFormsGivesTheSameOutput) {
    const std::string lm = "/usr/share/texmf/fonts/type1/public/lm/lmr10.pfb";
    std::string pfb = read_file(lm);
    if (pfb.empty()) GTEST_SKIP() << "lmodern is not installed";
    TempDir dir;
    write_file(dir.file("lmr10.pfb"), pfb);
    write_file(dir.file("lmr10.pfa"), pfb_to_pfa(pfb, true, 64));
    SubsetRun a = run_subset(dir.path(), "lmr10.pfb", {'H', 'e', 'l', 'o'});
    SubsetRun b = run_subset(dir.path(), "lmr10.pfa", {'H', 'e', 'l', 'o'});
    ASSERT_EQ(a.result, 1) << a.messages;
    ASSERT_EQ(b.result, 1) << b.messages;
    EXPECT_EQ(a.output, b.output);
    ReducedFont reduced = parse_reduced(a.output);
    EXPECT_EQ(reduced.glyphs, (std::vector<std::string>{".notdef", "e", "H", "l", "o"}));  // the font's order
    EXPECT_LT(a.output.size(), pfb.size() / 10);
}

TEST(T1PartReading, HexadecimalLinesOfAnyLengthAndCase) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    write_file(dir.file("ref.pfb"), build_pfb(spec));
    std::string expected = run_subset(dir.path(), "ref.pfb", {'B'}).output;
    ASSERT_FALSE(expected.empty());
    struct Case {
        int line;
        bool upper;
    } cases[] = {{10, true}, {64, false}, {200, true}, {5118, false}, {5120, true}, {9000, false}};
    for (const Case& c : cases) {
        spec.hex_line = c.line;
        spec.hex_upper = c.upper;
        write_file(dir.file("f.pfa"), build_pfa(spec));
        SubsetRun run = run_subset(dir.path(), "f.pfa", {'B'});
        EXPECT_EQ(run.result, 1) << c.line << run.messages;
        EXPECT_EQ(run.output, expected) << "line length " << c.line;
    }
}

TEST(T1PartReading, FormComesFromTheExtension) {
    TempDir dir;
    write_file(dir.file("F.PFB"), build_pfb(small_font()));
    SubsetRun upper = run_subset(dir.path(), "F.PFB", {'A'});
    EXPECT_EQ(upper.result, 1) << upper.messages;

    write_file(dir.file("f.t1"), build_pfb(small_font()));
    SubsetRun none = run_subset(dir.path(), "f.t1", {'A'});
    EXPECT_EQ(none.result, -1);
    EXPECT_FALSE(none.status.has_value());
    EXPECT_EQ(none.output, "");
    EXPECT_EQ(none.messages, "quorv: This is QUORV, t1part module\nquorv: Error: f.t1 has neither PFA nor PFB extension\n");

    SubsetRun missing = run_subset(dir.path(), "absent.pfb", {'A'});
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.messages, "quorv: This is QUORV, t1part module\nquorv: absent.pfb: No such file or directory\n");
}

// A PFB file cut at each segment boundary and inside headers and data is
// refused before anything is written.
TEST(T1PartReading, PfbCutAnywhereIsNotValid) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string clear = pfb_segment(1, type1_cleartext(spec));
    std::string whole = build_pfb(spec);
    size_t binary_end = whole.size() - 2 - pfb_segment(1, type1_trailer()).size();
    std::vector<size_t> cuts = {0, 1, 2, 5, clear.size(), clear.size() + 3, clear.size() + 6, clear.size() + 100,
                                binary_end, binary_end + 6, whole.size() - 2, whole.size() - 1};
    for (size_t cut : cuts) {
        write_file(dir.file("cut.pfb"), whole.substr(0, cut));
        SubsetRun run = run_subset(dir.path(), "cut.pfb", {'A'});
        EXPECT_EQ(run.result, -1) << "cut at " << cut;
        EXPECT_FALSE(run.status.has_value()) << "cut at " << cut;
        EXPECT_EQ(run.output, "") << "cut at " << cut;
        EXPECT_NE(run.messages.find("Error: cut.pfb is not a valid PFB file\n"), std::string::npos) << cut;
    }
    // A wrong marker, an unknown segment type, a length past the end.
    std::string bad_marker = whole;
    bad_marker[clear.size()] = 0x7f;
    std::string bad_type = whole;
    bad_type[clear.size() + 1] = 5;
    std::string long_length = whole;
    long_length[clear.size() + 5] = 0x7f;
    for (const std::string& bytes : {bad_marker, bad_type, long_length}) {
        write_file(dir.file("bad.pfb"), bytes);
        EXPECT_EQ(run_subset(dir.path(), "bad.pfb", {'A'}).result, -1);
    }
}

TEST(T1PartReading, PfaWithoutEexecOrZerosIsNotValidAfterItsCleartext) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string clear = type1_cleartext(spec);
    std::string no_eexec = clear.substr(0, clear.find("currentfile eexec"));
    std::string pfa = build_pfa(spec);
    std::string no_zeros = pfa.substr(0, pfa.find(std::string(64, '0')));
    std::string binary = clear + eexec_encrypt(type1_private_text(spec)) + "\n" + type1_trailer();
    struct Case {
        const char* what;
        std::string bytes;
        std::string written;
    } cases[] = {{"no eexec", no_eexec, no_eexec},
                 {"no zeros", no_zeros, clear},
                 {"binary private part", binary, clear},
                 // A line cut short is ended, so that the document goes on with a line of its own.
                 {"cut in the cleartext", clear.substr(0, 40), clear.substr(0, 40) + "\n"}};
    for (const Case& c : cases) {
        write_file(dir.file("f.pfa"), c.bytes);
        SubsetRun run = run_subset(dir.path(), "f.pfa", {'A'});
        EXPECT_EQ(run.result, -1) << c.what;
        EXPECT_EQ(run.output, c.written) << c.what;
        EXPECT_NE(run.messages.find("quorv: This is QUORV, t1part module\nquorv: Error: f.pfa is not a valid PFA file\n"),
                  std::string::npos)
            << c.what << run.messages;
    }
}

// The private part cut short or malformed ends the run with status 1 and a
// message that names the place.
TEST(T1PartReading, StructuralErrorsEndTheRun) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string plain = type1_private_text(spec);
    auto cut_after = [&](const std::string& text, size_t extra = 0) {
        size_t at = plain.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        return plain.substr(0, at + text.size() + extra);
    };
    std::string no_subrs = plain;
    no_subrs.replace(no_subrs.find("/Subrs"), 6, "/Sxxxx");
    std::string no_charstrings = plain;
    no_charstrings.replace(no_charstrings.find("/CharStrings"), 12, "/Charxxxxxxx");
    struct Case {
        const char* what;
        std::string plain;
        std::string message;
    } cases[] = {
        {"no Subrs", no_subrs, "quorv: ERROR: In <f.pfa> keyword not found:\nquorv: 0th > '/LenIV'\nquorv: 1th > '/Subrs'\n"},
        {"no CharStrings", no_charstrings,
         "quorv: ERROR: In <f.pfa> keyword not found:\nquorv: 1th > '/Subrs'\nquorv: 2th > '/CharStrings'\n"},
        {"Subrs without count", cut_after("/Subrs "), "quorv: ERROR: Number not found for '/Subrs' in <f.pfa>\n"},
        {"Subr without number", cut_after("NP\ndup "), "quorv: First number not found in 1 Subr string\n"},
        {"Subrs cut before an entry", cut_after("NP\ndup 2", -3), "quorv: Token 'def' not found in 2 Subr string\n"},
        {"Subr without length", cut_after("dup 4 "), "quorv: Second number not found in 4 Subr string\n"},
        {"Subr without RD", cut_after("dup 4 ", 1), "quorv: First token not found in 4 Subr string\n"},
        {"Subr data cut", cut_after("dup 4 ", 6), "quorv: Second token not found in 4 Subr string\n"},
        {"CharStrings cut", cut_after("/B "), "quorv: Second number not found in Char string of '/B'\n"},
        {"CharStrings end early", cut_after("/CharStrings 4 dict dup begin\n"),
         "quorv: File <f.pfa> ended before all chars have been found.\nquorv: We scan 0 Chars from 4\nquorv: Last seen token was ''\n"},
    };
    for (const Case& c : cases) {
        write_file(dir.file("f.pfa"), pfa_with_private(spec, c.plain));
        SubsetRun run = run_subset(dir.path(), "f.pfa", {'A'});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.messages.find(c.message), std::string::npos) << c.what << "\n" << run.messages;
        EXPECT_NE(run.messages.find("quorv: ! Bad Type 1 font f.pfa\n"), std::string::npos) << c.what;
        // The cleartext went out before the error.
        EXPECT_EQ(run.output, type1_cleartext(spec)) << c.what;
    }
}

// Random bytes where the eexec data should be: the private part decrypts to
// nothing the reader can find its keywords in.
TEST(T1PartReading, WrongEexecDataEndsTheRun) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string plain = type1_private_text(spec);
    std::string wrong = eexec_encrypt(plain);
    for (char& c : wrong) c = static_cast<char>(c ^ 0x5a);  // not what the key makes
    std::string pfb = pfb_segment(1, type1_cleartext(spec)) + pfb_segment(2, wrong) +
                      pfb_segment(1, type1_trailer()) + pfb_segment(3, "");
    write_file(dir.file("w.pfb"), pfb);
    SubsetRun run = run_subset(dir.path(), "w.pfb", {'A'});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.messages.find("quorv: ERROR: In <w.pfb> keyword not found:"), std::string::npos) << run.messages;
}

TEST(T1PartReading, LenIVDecidesTheSkippedBytes) {
    TempDir dir;
    for (int len_iv : {0, 4, -1}) {
        Type1FontSpec spec = small_font();
        spec.len_iv = len_iv;
        spec.write_len_iv = true;
        write_file(dir.file("l.pfb"), build_pfb(spec));
        SubsetRun run = run_subset(dir.path(), "l.pfb", {'C'});
        ASSERT_EQ(run.result, 1) << len_iv << run.messages;
        EXPECT_EQ(parse_reduced(run.output).subrs, (std::vector<int>{0, 1, 2, 3, 5})) << "lenIV " << len_iv;
    }
}

TEST(T1PartReading, MissingBaseVectorEndsTheRun) {
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(small_font()));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'});
    ASSERT_EQ(run.result, 1);
    // The same with a header path that has no ad.enc.
    paths.header.dirs = {pool_string((dir.path() + "/").c_str())};
    CapturedDiag captured;
    t1part_begin_section();
    std::FILE* out = std::fopen("/dev/null", "w");
    std::optional<int> status = run_status([&] { download_font_subset(out, "f.pfb", nullptr); });
    std::fclose(out);
    t1part_end_section();
    EXPECT_EQ(status, 1);
    EXPECT_NE(captured.text().find("quorv: This is QUORV, t1part module\nquorv: ad.enc: No such file or directory\n"),
              std::string::npos)
        << captured.text();
}

TEST(T1PartReading, BaseVectorIsLoadedOncePerSection) {
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(small_font()));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'}, nullptr, 256);
    EXPECT_EQ(run.messages.find(" Base vector <ad.enc>."), 0u) << run.messages;
}

}  // namespace
}  // namespace quorv::test
