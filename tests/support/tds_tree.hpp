// A TeX directory tree of a test's own, laid out as TeX distributions lay
// out theirs (fonts/tfm/<supplier>/<typeface>/, fonts/pk/<mode>/.../dpi600/,
// fonts/type1/..., fonts/enc/..., fonts/map/..., tex/..., doc/...), with
// empty filler files around the real ones and a file-name database made the
// way TeX tools make it.
//
//   TdsTree tree(dir.file("texmf"));
//   tree.put("fonts/tfm/public/cm/cmr10.tfm", tfm_bytes);
//   tree.add_filler(300, 10);          // 300 directories of 10 empty files
//   tree.write_database();             // texmf/ls-R
#pragma once
#include <string>

namespace quorv::test {

class TdsTree {
public:
    explicit TdsTree(std::string root);
    const std::string& root() const { return root_; }
    std::string file(const std::string& rel) const { return root_ + "/" + rel; }
    // Writes a file below the root, making its directories.
    void put(const std::string& rel, const std::string& bytes) const;
    // Copies a file into the tree; false when it cannot be read.
    bool copy(const std::string& from, const std::string& rel) const;
    // `directories` directories spread over the font, macro and
    // documentation parts of the tree, each with `files` empty files whose
    // names fit the part (.tfm, .pfb, .600pk, .sty, ...).
    void add_filler(int directories, int files) const;
    // ROOT/ls-R: a comment line, then what `ls -LAR ./` prints in the root.
    bool write_database() const;

private:
    std::string root_;
};

// The fonts of the example document (TFM and PK files of cmr10 and cmbx12 at
// 600 and 720 dpi) and of Latin Modern in the T1 encoding (ec-lmr10,
// ec-lmbx10, ec-lmtt10: TFM, Type 1 and encoding files of Debian's
// lmodern) at their places in the tree, and a psfonts.map a few levels below
// fonts/map that prints cmr10 with LMRoman10-Regular and the Latin Modern
// fonts with their own programs. False when lmodern's files are missing.
bool lay_out_example_fonts(const TdsTree& tree);

// The text of a database of about `lines` lines as `ls -LAR ./` writes one,
// for a tree shaped like a whole TeX distribution (a fifth of it fonts, the
// rest macros, documentation and sources), listing names that need not exist.
// `real` (a database of a real tree, written by write_database) is merged in
// at its sorted place, so that the real files are listed too.
std::string synthetic_database(long lines, const std::string& real);

}  // namespace quorv::test
