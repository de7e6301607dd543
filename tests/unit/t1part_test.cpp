// Reading Type 1 fonts for partial download: the two file forms, the file
// errors, and the structural errors of the private part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/conversion.hpp"
#include "support/type1_builder.hpp"
#include "base/messages.hpp"
#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "type1/t1part.hpp"

namespace quorv::test {
namespace {

Type1FontSpec small_font() {
    Type1FontSpec spec;
    CharString subr4;
    subr4.n(0).n(0).op(21).op(11);
    // Subrs 0 to 3 are bare returns that no glyph's call list names, yet the reduced font is still
    // expected to hold them. A calls Subr 4, C calls Subr 5 and B calls none, so choosing A must
    // keep 0 to 4 and choosing C must keep 0 to 3 and 5.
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
        // The cast matters where char is signed: a byte such as 0xE3 would be negative and its
        // shifted value would index before the start of digits. As unsigned it gives 14 and 3, so
        // "E3".
        uint8_t b = static_cast<uint8_t>(cipher[i]);
        hex += digits[b >> 4];
        hex += digits[b & 15];
        // 32 bytes make a line of 64 digits. 33 bytes give one full line and one of 2 digits,
        // which the line end added below closes; that also keeps the trailer's zeros off the last
        // line of data.
        if (i % 32 == 31) hex += '\n';
    }
    return type1_cleartext(spec) + hex + "\n" + type1_trailer();
}

TEST(T1PartReading, PfbAndPfaFormsGiveTheSameReducedFont) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    // Three binary segments make the reader join the private part across segment headers, which a
    // PFA file does not have.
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
    // The PFB output serves as the reference, since its binary part has neither lines nor letter
    // case. The assertion keeps failed runs with empty output from passing as equal.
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

// The one warning of a font that is sent whole, and nothing written.
void expect_sent_whole(const SubsetRun& run, const std::string& file, const std::string& reason,
                       const std::string& what) {
    EXPECT_EQ(run.result, 0) << what << run.messages;
    EXPECT_FALSE(run.status.has_value()) << what;
    EXPECT_EQ(run.output, "") << what;
    const std::string start = "quorv: Font " + file + " cannot be reduced (";
    EXPECT_EQ(run.messages.rfind(start, 0), 0u) << what << ": " << run.messages;
    EXPECT_NE(run.messages.find(reason), std::string::npos) << what << ": " << run.messages;
    EXPECT_EQ(count_of(run.messages, "\n"), 1u) << what << ": " << run.messages;
}

// The form is told from the bytes, whatever the name says.
TEST(T1PartReading, FormComesFromTheBytes) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string clear = type1_cleartext(spec);
    std::string binary = clear + eexec_encrypt(type1_private_text(spec)) + type1_trailer();
    std::string pfa_text = build_pfa(spec);
    auto crlf = [](std::string t) {
        for (size_t at = 0; (at = t.find('\n', at)) != std::string::npos; at += 2) t.insert(at, "\r");
        return t;
    };
    auto cr = [](std::string t) {
        for (char& c : t)
            if (c == '\n') c = '\r';
        return t;
    };
    write_file(dir.file("F.PFB"), build_pfb(spec));
    SubsetRun reference = run_subset(dir.path(), "F.PFB", {'A'});
    ASSERT_EQ(reference.result, 1) << reference.messages;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"f.t1", build_pfb(spec)},       {"g.t1", binary},         {"g.pfa", binary},
                 {"h.pfb", build_pfa(spec)},      {"font", build_pfb(spec)}, {"crlf.t1", crlf(clear) + eexec_encrypt(type1_private_text(spec)) + crlf(type1_trailer())},
                 {"cr.pfa", cr(pfa_text)}};
    for (const auto& c : cases) {
        write_file(dir.file(c.name), c.bytes);
        SubsetRun run = run_subset(dir.path(), c.name, {'A'});
        EXPECT_EQ(run.result, 1) << c.name << run.messages;
        EXPECT_EQ(run.output, reference.output) << c.name;
    }
    SubsetRun missing = run_subset(dir.path(), "absent.pfb", {'A'});
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.messages, "This is QUORV, t1part module \nabsent.pfb: No such file or directory\n");
}

// A PFB file cut at each segment boundary and inside headers and data is
// sent whole, with nothing of it reduced.
TEST(T1PartReading, PfbCutAnywhereIsSentWhole) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string clear = pfb_segment(1, type1_cleartext(spec));
    std::string whole = build_pfb(spec);
    size_t binary_end = whole.size() - 2 - pfb_segment(1, type1_trailer()).size();
    std::vector<size_t> cuts = {1, 2, 5, clear.size(), clear.size() + 3, clear.size() + 6, clear.size() + 100,
                                binary_end, binary_end + 6, whole.size() - 2, whole.size() - 1};
    for (size_t cut : cuts) {
        write_file(dir.file("cut.pfb"), whole.substr(0, cut));
        expect_sent_whole(run_subset(dir.path(), "cut.pfb", {'A'}), "cut.pfb", "PFB", "cut at " + std::to_string(cut));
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
        expect_sent_whole(run_subset(dir.path(), "bad.pfb", {'A'}), "bad.pfb", "PFB", "damaged header");
    }
}

TEST(T1PartReading, TextWithoutEexecOrZerosIsSentWhole) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string clear = type1_cleartext(spec);
    std::string no_eexec = clear.substr(0, clear.find("currentfile eexec"));
    std::string pfa = build_pfa(spec);
    std::string no_zeros = pfa.substr(0, pfa.find(std::string(64, '0')));
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {{"no eexec", no_eexec, "currentfile eexec"},
                 {"no zeros", no_zeros, "zeros"},
                 {"cut in the cleartext", clear.substr(0, 40), "currentfile eexec"},
                 {"empty", "", "currentfile eexec"}};
    for (const auto& c : cases) {
        write_file(dir.file("f.pfa"), c.bytes);
        expect_sent_whole(run_subset(dir.path(), "f.pfa", {'A'}), "f.pfa", c.reason, c.what);
    }
}

// A private part cut short or malformed: the font is sent whole, with a
// warning that says what could not be read.
TEST(T1PartReading, PrivatePartsThatCannotBeReadAreSentWhole) {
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
    const struct {
        const char* what;
        std::string plain;
        const char* reason;
    } cases[] = {
        // A calls subroutine 4.
        {"no Subrs", no_subrs, "a glyph calls a subroutine the font does not have"},
        {"no CharStrings", no_charstrings, "its private part has no /CharStrings"},
        {"Subrs without count", cut_after("/Subrs "), "its private part has no /CharStrings"},
        {"Subr without number", cut_after("NP\ndup "), "a subroutine entry is cut short"},
        {"Subrs cut before an entry", cut_after("NP\ndup 2", -3), "its private part has no /CharStrings"},
        {"Subr without length", cut_after("dup 4 "), "a subroutine entry is cut short"},
        {"Subr without RD", cut_after("dup 4 ", 1), "a subroutine entry is cut short"},
        {"Subr data cut", cut_after("dup 4 ", 6), "a subroutine entry is cut short"},
        {"CharStrings cut", cut_after("/B "), "a glyph entry is cut short"},
        {"CharStrings end early", cut_after("/CharStrings 4 dict dup begin\n"),
         "the CharStrings dictionary is cut short"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("f.pfa"), pfa_with_private(spec, c.plain));
        expect_sent_whole(run_subset(dir.path(), "f.pfa", {'A'}), "f.pfa", c.reason, c.what);
    }
}

// Random bytes where the eexec data should be: the private part decrypts to
// nothing the reader can find its keywords in.
TEST(T1PartReading, WrongEexecDataIsSentWhole) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    std::string plain = type1_private_text(spec);
    std::string wrong = eexec_encrypt(plain);
    for (char& c : wrong) c = static_cast<char>(c ^ 0x5a);  // not what the key makes
    std::string pfb = pfb_segment(1, type1_cleartext(spec)) + pfb_segment(2, wrong) +
                      pfb_segment(1, type1_trailer()) + pfb_segment(3, "");
    write_file(dir.file("w.pfb"), pfb);
    expect_sent_whole(run_subset(dir.path(), "w.pfb", {'A'}), "w.pfb", "no /CharStrings", "wrong eexec");
}

TEST(T1PartReading, LenIVDecidesTheSkippedBytes) {
    TempDir dir;
    // lenIV is the number of random bytes before each encrypted charstring; 4 is the default and
    // -1 means charstrings without encryption. Were the wrong number skipped, the call in C would
    // be misread and Subr 5 lost from the list.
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

TEST(T1PartReading, MissingBaseVectorSendsTheFontWhole) {
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(small_font()));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'});
    ASSERT_EQ(run.result, 1);
    // The same with a header path that has no ad.enc.
    paths.header.dirs = {pool_string((dir.path() + "/").c_str())};
    CapturedDiag captured;
    t1part_begin_section();
    std::FILE* out = std::fopen("/dev/null", "w");
    int result = 1;
    std::optional<int> status = run_status([&] { result = download_font_subset(out, "f.pfb", nullptr); });
    std::fclose(out);
    t1part_end_section();
    EXPECT_FALSE(status.has_value());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured.text(),
              "quorv: Font f.pfb cannot be reduced (the standard encoding (ad.enc) cannot be read); it is sent whole\n");
}

TEST(T1PartReading, BaseVectorIsLoadedOncePerSection) {
    TempDir dir;
    write_file(dir.file("f.pfb"), build_pfb(small_font()));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'A'}, nullptr, 256);
    // Position 0 is required: the report has to open the messages, not just occur in them.
    EXPECT_EQ(run.messages.find(" Base vector <ad.enc>."), 0u) << run.messages;
}

}  // namespace
}  // namespace quorv::test

namespace quorv::test {
namespace {

// A whole font in PFB or binary form is made PFA text: its cleartext, the
// private part in lines of 64 hexadecimal digits, the zeros on lines of
// their own; a font in PFA text already, or no font, is left to the copy.
TEST(T1PartWhole, FontsInBinaryFormsBecomeText) {
    TempDir dir;
    Type1FontSpec spec = small_font();
    const std::string clear = type1_cleartext(spec), cipher = eexec_encrypt(type1_private_text(spec));
    std::string hex;
    for (size_t i = 0; i < cipher.size(); ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[static_cast<uint8_t>(cipher[i]) >> 4];
        hex += digits[static_cast<uint8_t>(cipher[i]) & 15];
        if (i % 32 == 31 || i + 1 == cipher.size()) hex += '\n';
    }
    const std::string expected = clear + hex + type1_trailer();
    const struct {
        const char* name;
        std::string bytes;
        bool made;
    } cases[] = {
        {"f.pfb", build_pfb(spec), true},
        {"f.t1", clear + cipher + type1_trailer(), true},
        {"zeros.pfb", pfb_segment(1, clear) + pfb_segment(2, cipher + "\n" + type1_trailer()) + pfb_segment(3, ""),
         true},
        {"f.pfa", build_pfa(spec), false},
        {"other.pfa", "%!PS\n/x 1 def\n", false},
    };
    for (const auto& c : cases) {
        write_file(dir.file(c.name), c.bytes);
        reset_run_state();
        paths.header.dirs = {pool_string((dir.path() + "/").c_str())};
        std::string text;
        EXPECT_EQ(whole_font_as_text(text, c.name), c.made) << c.name;
        if (c.made) {
            EXPECT_EQ(text, expected) << c.name;
        }
    }
}

}  // namespace
}  // namespace quorv::test
