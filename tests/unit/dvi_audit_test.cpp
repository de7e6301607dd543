// Cases of the DVI passes found by reading them against their rules: each
// shows a fault that a pass once had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/page_scan.hpp"
#include "dvi/prescan.hpp"
#include "dvi/sections.hpp"
#include "fonts/font_records.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

using Outcome = test::DviOutcome;
using test::run_on_dvi;
Outcome run(const std::vector<uint8_t>& bytes, void (*body)()) { return run_on_dvi(bytes, body); }

class DviAudit : public ::testing::Test {
protected:
    void SetUp() override { test::reset_dvi_run(); }
};

// TeX writes a font's definition inside the page that first uses it; a
// number above 255 is then found only in the reference list, which that very
// definition has just extended.
DviBuilder font_defined_inside_its_page() {
    DviBuilder dvi;
    dvi.preamble().page(1).font_def(300, "test").font(300).chars("a").eop().postamble();
    return dvi;
}

TEST_F(DviAudit, ScanFindsALargeFontNumberDefinedOnTheSamePage) {
    FontDescriptor* f = test::make_font(0, 100, 1);
    f->section_number = 0;
    Outcome o = run(font_defined_inside_its_page().bytes(), [] { run_prescan(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    ASSERT_NE(section_state.sections, nullptr);
    EXPECT_EQ(section_state.sections->fonts[0].font, f);
}

TEST_F(DviAudit, PageListPrePassFindsALargeFontNumberDefinedOnTheSamePage) {
    FontDescriptor* f = test::make_font(0, 100, 1);
    f->kind = FK_NONE;
    Outcome o = run(font_defined_inside_its_page().bytes(), [] { page_list_prescan(); });
    ASSERT_EQ(o.status, std::nullopt) << o.messages;
    EXPECT_EQ(f->kind, FK_DEFERRED);
    EXPECT_TRUE(f->chars['a'].flags & CF_AVAILABLE);
}

}  // namespace
}  // namespace quorv
