// Crop marks as printed: with the paper made larger by half an inch, the
// marks stand 3 to 17 points out from the corners of the page, which sits in
// the middle of the sheet, upright or turned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

const char crop_config[] =
    "@ letter 8.5in 11in\n"
    "@+ ! %%DocumentPaperSizes: letter\n"
    "@ unknown 0in 0in\n";

struct CropCase {
    const char* name;
    std::vector<std::string> options;
};

class CropMarks : public ::testing::TestWithParam<CropCase> {};

TEST_P(CropMarks, StandOutsideThePageCorners) {
    if (!test::ghostscript_available()) GTEST_SKIP() << "Ghostscript is not installed";
    test::Conversion c;
    c.write_tfm("tst", test::letters_font());
    c.write("config.ps", crop_config);
    c.write_dvi(test::marked_pages({1}));
    std::vector<std::string> args = {"-q", "-M", "-k"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("doc");
    test::ConversionResult r = c.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    test::GhostscriptResult g = test::gs_bbox(c.file("doc.ps"));
    ASSERT_TRUE(g.ok()) << g.output;
    ASSERT_EQ(g.pages.size(), 1u);
    const test::Box& b = g.pages[0];
    // A letter page (612 by 792 points) 18.06 points in from the sheet's
    // lower left corner; the marks reach 17 points beyond its corners. The
    // turned page fills the same part of the portrait sheet.
    const double room = 2376335 / 2.0 / 65781.76;
    EXPECT_NEAR(b.llx, room - 17, 0.25);
    EXPECT_NEAR(b.lly, room - 17, 0.25);
    EXPECT_NEAR(b.urx, room + 612 + 17, 0.25);
    EXPECT_NEAR(b.ury, room + 792 + 17, 0.25);
}

INSTANTIATE_TEST_SUITE_P(Orientations, CropMarks,
                         ::testing::Values(CropCase{"upright", {}}, CropCase{"turned", {"-t", "landscape"}},
                                           CropCase{"upright_600dpi", {"-D", "600"}}),
                         [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorv
