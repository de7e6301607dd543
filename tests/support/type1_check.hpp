// An independent check of reduced Type 1 fonts, sharing no code with the
// converter: it decrypts a font in any of its file forms, and a reduced
// font from a document, traces glyph programs on its own, and tells which
// glyphs, accent components or subroutines a subset lacks or changed.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quorv::test {

// A Type 1 font taken apart: the charstrings as they stand in the file
// (still under the charstring encryption).
struct DecodedType1 {
    bool ok = false;
    std::string cleartext;
    int len_iv = 4;
    std::map<int, std::string> subrs;
    std::map<std::string, std::string> glyphs;  // name without the slash
};

// A font file: PFB, PFA, or text with a binary private part.
DecodedType1 decode_type1_file(const std::string& bytes);

// The glyph names a font's encoding gives the codes: its own "dup CODE
// /NAME put" entries, or the standard encoding's names.
std::vector<std::string> encoded_names(const DecodedType1& font, const std::vector<int>& codes);

// The fonts a document carries between "%%BeginFont: NAME" and
// "%%EndFont": (NAME, text).
std::vector<std::pair<std::string, std::string>> document_fonts(const std::string& ps);

// What is wrong with `subset` as a reduction of `original`: every glyph of
// `required` (names without slash; those the original lacks are ignored),
// every glyph that the subset's own encoding names, every component of an
// accented glyph that the subset holds, and every subroutine that any of
// them reaches must be there, byte for byte as in the original; so must
// every glyph and subroutine the subset holds. Empty when the subset is
// right.
std::vector<std::string> check_subset(const DecodedType1& original, const DecodedType1& subset,
                                      const std::vector<std::string>& required = {});

}  // namespace quorv::test
