// The reduced font as written: cleartext, hexadecimal private part, trailer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/capture.hpp"
#include "support/type1_builder.hpp"

namespace quorv::test {
namespace {

Type1FontSpec three_glyphs() {
    Type1FontSpec spec;
    spec.glyphs = {{"A", CharString::glyph(600)}, {"B", CharString::glyph(500)}, {"C", CharString::glyph(400)}};
    return spec;
}

TEST(SubsetOutput, PfbIsWrittenAsPfaText) {
    TempDir dir;
    Type1FontSpec spec = three_glyphs();
    write_file(dir.file("f.pfb"), build_pfb(spec));
    SubsetRun run = run_subset(dir.path(), "f.pfb", {'B'});
    ASSERT_EQ(run.result, 1) << run.messages;
    ReducedFont r = parse_reduced(run.output);
    // A standard-encoded font keeps its cleartext byte for byte.
    EXPECT_EQ(r.cleartext, type1_cleartext(spec));
    EXPECT_EQ(r.trailer, type1_trailer());
    ASSERT_FALSE(r.hex_line_lengths.empty());
    for (size_t i = 0; i + 1 < r.hex_line_lengths.size(); ++i) EXPECT_EQ(r.hex_line_lengths[i], 64);
    EXPECT_GT(r.hex_line_lengths.back(), 0);
    EXPECT_LE(r.hex_line_lengths.back(), 64);
    EXPECT_TRUE(std::all_of(r.hex.begin(), r.hex.end(), [](char c) {
        return c == '\n' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    }));
    EXPECT_EQ(r.glyphs, (std::vector<std::string>{".notdef", "B"}));
}

// Until the first dropped entry the private part is unchanged, so its
// encryption gives the input's digits (in lower case).
TEST(SubsetOutput, UnchangedTextEncryptsToTheSameDigits) {
    TempDir dir;
    Type1FontSpec spec = three_glyphs();
    spec.hex_upper = true;
    std::string pfa = build_pfa(spec);
    write_file(dir.file("f.pfa"), pfa);
    SubsetRun run = run_subset(dir.path(), "f.pfa", {'.', 'A'});  // '.' is period: not in the font
    ASSERT_EQ(run.result, 1) << run.messages;
    ReducedFont r = parse_reduced(run.output);
    std::string input_hex = pfa.substr(type1_cleartext(spec).size());
    std::transform(input_hex.begin(), input_hex.end(), input_hex.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // The whole text up to the count of CharStrings, which is rewritten.
    size_t same = r.plain.find("/CharStrings ") + 13;
    ASSERT_GT(same, 13u);
    std::string out_digits, in_digits;
    for (char c : r.hex)
        if (c != '\n') out_digits += c;
    for (char c : input_hex)
        if (c != '\n') in_digits += c;
    EXPECT_EQ(out_digits.substr(0, 2 * same), in_digits.substr(0, 2 * same));
    EXPECT_NE(out_digits, in_digits.substr(0, out_digits.size()));
}

TEST(SubsetOutput, TrailerLinesAreCopied) {
    TempDir dir;
    Type1FontSpec spec = three_glyphs();
    std::string pfb = build_pfb(spec);
    // A trailer of two ASCII segments, the last line without its line end.
    std::string trailer = type1_trailer();
    std::string cut = pfb.substr(0, pfb.size() - 2 - pfb_segment(1, trailer).size());
    cut += pfb_segment(1, trailer.substr(0, 100)) + pfb_segment(1, trailer.substr(100) + "{restore}if") +
           pfb_segment(3, "");
    write_file(dir.file("t.pfb"), cut);
    SubsetRun run = run_subset(dir.path(), "t.pfb", {'C'});
    ASSERT_EQ(run.result, 1) << run.messages;
    EXPECT_EQ(parse_reduced(run.output).trailer, trailer + "{restore}if\n");

    // The same for a PFA file whose last line has no line end.
    write_file(dir.file("t.pfa"), build_pfa(spec) + "{restore}if");
    SubsetRun pfa = run_subset(dir.path(), "t.pfa", {'C'});
    ASSERT_EQ(pfa.result, 1) << pfa.messages;
    EXPECT_EQ(parse_reduced(pfa.output).trailer, trailer + "{restore}if\n");
}

}  // namespace
}  // namespace quorv::test
