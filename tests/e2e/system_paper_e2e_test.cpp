// The paper a document is printed on when nothing in the run chooses one:
// the paper the system names for its programs (PAPERSIZE, else the file
// PAPERCONF or /etc/papersize), as the configuration defines it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Conversion;
using test::ConversionResult;

TEST(SystemPaperE2E, TheSystemsPaperUnlessTheDocumentAsks) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;   // besides the test's own
        bool papersize_special;                                 // the document asks for letter
        const char* box;
    };
    const char* const a4 = "%%BoundingBox: 0 0 596 842";
    const char* const letter = "%%BoundingBox: 0 0 612 792";
    const std::vector<Case> cases = {
        {"nothing named: the first definition", {}, false, letter},
        {"PAPERSIZE", {{"PAPERSIZE", "a4"}}, false, a4},
        {"a PAPERCONF file", {{"PAPERCONF", "papersize"}}, false, a4},
        {"PAPERSIZE before PAPERCONF", {{"PAPERSIZE", "letter"}, {"PAPERCONF", "papersize"}}, false, letter},
        {"a papersize special wins", {{"PAPERSIZE", "a4"}}, true, letter},
        {"and over PAPERCONF too", {{"PAPERCONF", "papersize"}}, true, letter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion conversion;
        conversion.write("config.ps",
                         "@ letter 8.5in 11in\n@+ ! %%DocumentPaperSizes: letter\n"
                         "@ a4 210mm 297mm\n@+ ! %%DocumentPaperSizes: a4\n");
        conversion.write("papersize", "# written by the system's paper tool\na4\n");
        test::DviBuilder dvi;
        dvi.preamble().page(1);
        if (c.papersize_special) dvi.special("papersize=8.5in,11in");
        dvi.down(test::sp_per_inch).right(test::sp_per_inch).put_rule(test::sp_per_inch / 4, test::sp_per_inch / 4);
        dvi.eop().postamble();
        conversion.write_dvi(dvi);
        for (const auto& [name, value] : c.env)
            conversion.set_env(name, name == "PAPERCONF" ? conversion.file(value) : value);
        ConversionResult r = conversion.run({"-q", "doc"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test::lines_starting(r.ps, "%%BoundingBox:"), std::vector<std::string>{c.box});
        EXPECT_EQ(test::count_of(r.ps, std::string("%%DocumentPaperSizes: ") + (c.box == a4 ? "a4" : "letter")), 1u);
        if (test::ghostscript_available()) {
            test::GhostscriptResult g = test::gs_bbox(conversion.file("doc.ps"));
            EXPECT_TRUE(g.ok()) << g.output;
            EXPECT_EQ(g.pages.size(), 1u);
        }
    }
}

}  // namespace
}  // namespace quorv
