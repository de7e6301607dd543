// Whole conversions by the binary: which pages come out, in which order and
// how often, how the document is split into sections and files, and where
// it goes. Every document written must render in Ghostscript without a
// PostScript error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

using test::Conversion;
using test::ConversionResult;
using test::count_of;
using test::lines_starting;

// Quiet, and no font generation for the metrics-only test font; the DVI
// file is `name` unless that is empty.
std::vector<std::string> with_base(std::vector<std::string> args, const std::string& name = "doc") {
    args.insert(args.begin(), {"-q", "-M"});
    if (!name.empty()) args.push_back(name);
    return args;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

class ConversionE2E : public ::testing::Test {
protected:
    void SetUp() override { conversion.write_tfm("tst", test::letters_font()); }

    // Converts doc.dvi; the document must be there and render without error.
    ConversionResult convert(const std::vector<std::string>& args, const std::string& name = "doc") {
        ConversionResult r = conversion.run(with_base(args, name));
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // The marks Ghostscript finds, page by page, in `name`.
    std::vector<int> marks_of(const std::string& name) {
        std::string output;
        bool ok = false;
        std::vector<int> marks = test::rendered_marks(conversion.file(name), &output, &ok);
        EXPECT_TRUE(ok) << name << ":\n" << output;
        return marks;
    }

    Conversion conversion;
    bool gs_ = test::ghostscript_available();
};

// The first counters of the pages of the selection tests: two chapters
// after two front-matter pages.
const std::vector<int32_t> chapters = {-1, -2, 1, 2, 1, 2};

std::vector<std::string> page_comments_for(const std::vector<int>& physical) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < physical.size(); ++i)
        lines.push_back("%%Page: " + std::to_string(chapters[physical[i] - 1]) + " " + std::to_string(i + 1));
    return lines;
}

TEST_F(ConversionE2E, PageSelection) {
    conversion.write_dvi(test::marked_pages(chapters));
    struct Case {
        std::vector<std::string> args;
        std::vector<int> physical;  // the pages that must come out, in order
    };
    const Case cases[] = {
        {{}, {1, 2, 3, 4, 5, 6}},
        {{"-p", "1"}, {3, 4, 5, 6}},
        {{"-p1.1"}, {5, 6}},
        {{"-p", "-2"}, {2, 3, 4, 5, 6}},
        {{"-p", "2", "-l", "1.1"}, {4, 5}},
        {{"-l", "2"}, {1, 2, 3, 4}},
        {{"-l2.1"}, {1, 2, 3, 4, 5, 6}},
        {{"-l", "-1"}, {1}},
        {{"-p", "=2", "-l", "=3"}, {2, 3}},
        {{"-p=5"}, {5, 6}},
        {{"-l", "=2", "-p", "1"}, {1, 2}},  // '=' counts physical pages for both bounds
        {{"-pp", "1"}, {3, 5}},
        {{"-pp", "-2:-1"}, {1, 2}},
        {{"-pp2-"}, {4, 6}},
        {{"-pp", "-1,2"}, {1, 4, 6}},
        {{"-pp", ":"}, {1, 2, 3, 4, 5, 6}},
        {{"-A"}, {1, 3, 5}},
        {{"-B"}, {2, 4, 6}},
        {{"-n", "3"}, {1, 2, 3}},
        {{"-p", "1", "-n1"}, {3}},
        {{"-A", "-n", "2"}, {1, 3}},
        {{"-B", "-p", "1"}, {4, 6}},
        {{"-pp", "1-2", "-l", "2"}, {3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ConversionResult r = convert(c.args);
        EXPECT_EQ(lines_starting(r.ps, "%%Page:"), page_comments_for(c.physical));
        EXPECT_EQ(lines_starting(r.ps, "%%Pages:"),
                  std::vector<std::string>{"%%Pages: " + std::to_string(c.physical.size())});
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), c.physical);
        }
    }
}

TEST_F(ConversionE2E, SelectionOfNoPageEndsTheRun) {
    conversion.write_dvi(test::marked_pages(chapters));
    const std::vector<std::string> cases[] = {{"-A", "-B"}, {"-p", "5"}, {"-p", "1.2"}, {"-pp", "7-9"},
                                              {"-p=7"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(joined(args));
        ConversionResult r = conversion.run(with_base(args));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": ! End of document before first specified page\n"), std::string::npos) << r.err;
        EXPECT_EQ(conversion.read("doc.ps"), "");  // nothing was begun
    }
}

TEST_F(ConversionE2E, ReverseOrder) {
    conversion.write_dvi(test::marked_pages(chapters));
    struct Case {
        std::vector<std::string> args;
        std::vector<int> physical;
    };
    const Case cases[] = {
        {{"-r"}, {6, 5, 4, 3, 2, 1}},
        {{"-r", "-p", "1"}, {6, 5, 4, 3}},
        {{"-r", "-A"}, {5, 3, 1}},
        {{"-r", "-S", "2"}, {6, 5, 4, 3, 2, 1}},  // sections last first, each from its last page
        {{"-r1", "-r0"}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ConversionResult r = convert(c.args);
        bool reversed = c.physical.front() > c.physical.back();
        std::string count = std::to_string(c.physical.size());
        EXPECT_EQ(lines_starting(r.ps, "%%Pages:"),
                  std::vector<std::string>{"%%Pages: " + count + (reversed ? " -1" : "")});
        EXPECT_EQ(lines_starting(r.ps, "%%PageOrder:"),
                  std::vector<std::string>{reversed ? "%%PageOrder: Descend" : "%%PageOrder: Ascend"});
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), c.physical);
        }
    }
}

TEST_F(ConversionE2E, CopiesOfPagesAndOfTheDocument) {
    conversion.write_dvi(test::marked_pages({1, 2, 3}));
    struct Case {
        std::vector<std::string> args;
        std::vector<int> physical;
        int starts;  // the @start of each section written
    };
    const Case cases[] = {
        {{"-b", "2"}, {1, 1, 2, 2, 3, 3}, 1},
        {{"-C", "2"}, {1, 2, 3, 1, 2, 3}, 1},               // one section, written twice
        {{"-C2", "-S", "2"}, {1, 2, 3, 1, 2, 3}, 4},        // both sections, twice in turn
        {{"-C", "2", "-b", "2", "-p", "3"}, {3, 3, 3, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ConversionResult r = convert(c.args);
        EXPECT_EQ(lines_starting(r.ps, "%%Pages:"),
                  std::vector<std::string>{"%%Pages: " + std::to_string(c.physical.size())});
        EXPECT_EQ(count_of(r.ps, "(doc.dvi)"), static_cast<size_t>(c.starts));
        if (c.starts == 1) {
            // Every copy is a page of its own, numbered on.
            std::vector<std::string> comments = lines_starting(r.ps, "%%Page:");
            ASSERT_EQ(comments.size(), c.physical.size());
            for (size_t i = 0; i < comments.size(); ++i)
                EXPECT_EQ(comments[i], "%%Page: " + std::to_string(c.physical[i]) + " " + std::to_string(i + 1));
        } else {
            EXPECT_EQ(r.ps.rfind("%!PS (but not EPSF because of memory limits)\n", 0), 0u);
            EXPECT_EQ(count_of(r.ps, "%QUORVBeginSection\n"), 4u);
            EXPECT_EQ(count_of(r.ps, "%QUORVSectionPage: "), c.physical.size());
        }
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), c.physical);
        }
    }
}

TEST_F(ConversionE2E, SectionSizeSplitsTheDocument) {
    conversion.write_dvi(test::marked_pages({1, 2, 3, 4, 5}));
    ConversionResult r = convert({"-S", "2"});
    EXPECT_EQ(r.ps.rfind("%!PS (but not EPSF because of memory limits)\n", 0), 0u);
    EXPECT_EQ(count_of(r.ps, "(doc.dvi)"), 3u);
    EXPECT_EQ(count_of(r.ps, " bos"), 3u);
    EXPECT_EQ(count_of(r.ps, "%QUORVBeginSection\n"), 3u);
    EXPECT_EQ(count_of(r.ps, "%QUORVSectionTrailer\n"), 3u);
    EXPECT_EQ(count_of(r.ps, "%QUORVEndSection\n"), 3u);
    EXPECT_EQ(lines_starting(r.ps, "%QUORVSectionPage:"),
              (std::vector<std::string>{"%QUORVSectionPage: 1", "%QUORVSectionPage: 2", "%QUORVSectionPage: 3",
                                        "%QUORVSectionPage: 4", "%QUORVSectionPage: 5"}));
    EXPECT_EQ(lines_starting(r.ps, "%%Page:"), std::vector<std::string>{});
    // Each section closes its dictionary and save level before the next.
    size_t first_end = r.ps.find("%QUORVEndSection\n");
    EXPECT_LT(first_end, r.ps.find("%QUORVSectionPage: 3"));
    EXPECT_GT(first_end, r.ps.find("%QUORVSectionPage: 2"));
    if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), (std::vector<int>{1, 2, 3, 4, 5}));
        }
}

TEST_F(ConversionE2E, SeparateFilePerSection) {
    conversion.write_dvi(test::marked_pages({1, 2, 3}));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{"-i", "-S", "1", "-o", "out.ps"}, {"out.001", "out.002", "out.003"}},
        {{"-i", "-S1", "-o", "part"}, {"part001", "part002", "part003"}},
        {{"-i", "-S", "2", "-o", "two.ps"}, {"two.001", "two.002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0]);
        ConversionResult r = convert(c.args);
        int page = 1;
        for (size_t i = 0; i < c.files.size(); ++i) {
            std::string text = conversion.read(c.files[i]);
            ASSERT_FALSE(text.empty()) << c.files[i];
            // A document of its own: a plain first line, one section.
            EXPECT_EQ(text.rfind("%!PS-Adobe-2.0\n", 0), 0u) << c.files[i];
            EXPECT_EQ(count_of(text, "(doc.dvi)"), 1u);
            EXPECT_EQ(text.substr(text.size() - 6), "%%EOF\n");
            std::vector<int> expected;
            for (const auto& line : lines_starting(text, "%%Page:")) {
                // The ordinal goes on from file to file.
                EXPECT_EQ(line, "%%Page: " + std::to_string(page) + " " + std::to_string(page));
                expected.push_back(page++);
            }
            EXPECT_EQ(lines_starting(text, "%%Pages:"),
                      std::vector<std::string>{"%%Pages: " + std::to_string(expected.size())});
            if (gs_) {
            EXPECT_EQ(marks_of(c.files[i]), expected);
        }
        }
        EXPECT_EQ(page, 4);
        EXPECT_EQ(conversion.read(c.files.back() + "x"), "");
    }
}

// Every file declares in %%Pages the pages it holds, whatever the copies,
// sections and order, so that a page selector finds each of them: the last
// page (counted from the end, which needs the declared count) is the last
// page written.
TEST_F(ConversionE2E, PageCountOfEveryFileIsThePagesItHolds) {
    conversion.write_dvi(test::marked_pages({1, 2, 3}));
    const std::vector<std::vector<std::string>> cases = {
        {"-o", "out.ps"},
        {"-C", "2", "-o", "out.ps"},
        {"-C", "2", "-S", "2", "-o", "out.ps"},
        {"-b", "2", "-C", "2", "-r", "-o", "out.ps"},
        {"-c", "3", "-S", "1", "-o", "out.ps"},
        {"-i", "-o", "out.ps"},
        {"-i", "-C", "2", "-o", "out.ps"},
        {"-i", "-C", "2", "-S", "2", "-o", "out.ps"},
        {"-i", "-b", "2", "-S", "2", "-o", "out.ps"},
        {"-i", "-b", "3", "-C", "2", "-r", "-o", "out.ps"},
        {"-i", "-S", "1", "-C", "3", "-c", "2", "-r", "-o", "out.ps"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(joined(args));
        std::filesystem::remove(conversion.file("out.ps"));
        for (int i = 1; i <= 9; ++i) std::filesystem::remove(conversion.file("out.00" + std::to_string(i)));
        convert(args);
        std::vector<std::string> files;
        if (std::filesystem::exists(conversion.file("out.ps"))) files.push_back("out.ps");
        for (int i = 1; i <= 9; ++i)
            if (std::filesystem::exists(conversion.file("out.00" + std::to_string(i))))
                files.push_back("out.00" + std::to_string(i));
        ASSERT_FALSE(files.empty());
        for (const std::string& name : files) {
            std::string text = conversion.read(name);
            // Several sections in one file mark their pages with comments of
            // their own, which page selectors do not read.
            std::vector<std::string> pages = lines_starting(text, "%%Page:");
            size_t section_pages = lines_starting(text, "%QUORVSectionPage:").size();
            std::string reverse = count_of(joined(args), "-r") ? " -1" : "";
            EXPECT_EQ(lines_starting(text, "%%Pages:"),
                      std::vector<std::string>{"%%Pages: " + std::to_string(pages.size() + section_pages) + reverse})
                << name;
            if (!gs_ || pages.empty()) continue;
            std::vector<int> marks = marks_of(name);
            ASSERT_EQ(marks.size(), pages.size()) << name;
            std::string output;
            for (const char* selection : {"-p1", "-p_1"}) {
                std::string picked = conversion.file(name + ".picked");
                EXPECT_EQ(test::run_command("psselect -q " + std::string(selection) + " " +
                                                test::shell_quoted(conversion.file(name)) + " " +
                                                test::shell_quoted(picked),
                                            &output),
                          0)
                    << output;
                bool ok = false;
                std::vector<int> one = test::rendered_marks(picked, &output, &ok);
                EXPECT_TRUE(ok) << output;
                int wanted = selection == std::string("-p1") ? marks.front() : marks.back();
                EXPECT_EQ(one, std::vector<int>{wanted}) << name << " " << selection;
                std::filesystem::remove(picked);
            }
        }
    }
}

TEST_F(ConversionE2E, SeparateFilesNeedAName) {
    conversion.write_dvi(test::marked_pages({1, 2}));
    ConversionResult r = conversion.run(with_base({"-i", "-f"}, ""), "doc.dvi");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": ! need an output file name to specify separate files\n"), std::string::npos) << r.err;
}

// Whether the document is an EPSF file once the decision allowed one. The
// box comes from the page; where no box can be computed the frame says so
// and writes plain PostScript, which is still a sound document.
void expect_epsf_or_tried(const ConversionResult& r, const std::string& text) {
    EXPECT_EQ(r.err.find("Can't make it EPSF, sorry"), std::string::npos) << r.err;
    if (r.err.find("We tried, but couldn't make it EPSF.") != std::string::npos) {
        EXPECT_EQ(text.rfind("%!PS-Adobe-2.0\n", 0), 0u);
        return;
    }
    EXPECT_EQ(text.rfind("%!PS-Adobe-2.0 EPSF-2.0\n", 0), 0u) << text.substr(0, 200);
    EXPECT_EQ(lines_starting(text, "%%Page:"), std::vector<std::string>{});
    EXPECT_EQ(lines_starting(text, "%%Pages:"), std::vector<std::string>{});
    EXPECT_EQ(lines_starting(text, "%%BoundingBox:").size(), 1u);
}

TEST_F(ConversionE2E, EpsfDecision) {
    conversion.write_dvi(test::marked_pages({1}), "one.dvi");
    conversion.write_dvi(test::marked_pages({1, 2}), "two.dvi");
    {
        ConversionResult r = convert({"-E", "one", "-o", "one.eps"}, "");
        expect_epsf_or_tried(r, conversion.read("one.eps"));
        if (gs_) {
            EXPECT_EQ(marks_of("one.eps"), std::vector<int>{1});
        }
    }
    {
        // -E asked for one page per section, so the two pages are two
        // sections in one file.
        ConversionResult r = convert({"-E", "two", "-o", "two.ps"}, "");
        EXPECT_NE(r.err.find(": Can't make it EPSF, sorry\n"), std::string::npos) << r.err;
        std::string ps = conversion.read("two.ps");
        EXPECT_EQ(ps.rfind("%!PS (but not EPSF because of memory limits)\n", 0), 0u) << ps.substr(0, 200);
        EXPECT_EQ(lines_starting(ps, "%QUORVSectionPage:").size(), 2u);
        if (gs_) {
            EXPECT_EQ(marks_of("two.ps"), (std::vector<int>{1, 2}));
        }
        // With a section size of its own the document is one section.
        r = convert({"-S", "5", "-E", "two", "-o", "two.ps"}, "");
        EXPECT_NE(r.err.find(": Can't make it EPSF, sorry\n"), std::string::npos) << r.err;
        ps = conversion.read("two.ps");
        EXPECT_EQ(ps.rfind("%!PS-Adobe-2.0\n", 0), 0u);
        EXPECT_EQ(lines_starting(ps, "%%Page:").size(), 2u);
    }
    {
        // One page per file keeps EPSF.
        ConversionResult r = convert({"-E", "-i", "-S1", "two", "-o", "fig.eps"}, "");
        for (const char* name : {"fig.001", "fig.002"}) {
            SCOPED_TRACE(name);
            expect_epsf_or_tried(r, conversion.read(name));
        }
    }
    {
        // Paper names, landscape, copies, crop marks and manual feed rule
        // EPSF out.
        const std::vector<std::string> cases[] = {
            {"-t", "letter"}, {"-t", "landscape"}, {"-C", "2"}, {"-c", "2"}, {"-k"}, {"-m"}};
        for (const auto& extra : cases) {
            SCOPED_TRACE(joined(extra));
            std::vector<std::string> args = {"-E", "one", "-o", "one.ps"};
            args.insert(args.end(), extra.begin(), extra.end());
            ConversionResult r = convert(args, "");
            EXPECT_NE(r.err.find(": Can't make it EPSF, sorry\n"), std::string::npos) << r.err;
            EXPECT_EQ(conversion.read("one.ps").rfind("%!PS-Adobe-2.0\n", 0), 0u);
            if (gs_) {
                EXPECT_FALSE(marks_of("one.ps").empty());
            }
        }
    }
}

// With SOURCE_DATE_EPOCH the creation date is that time in UTC, whatever the
// time zone, and converting the same input again gives the same bytes.
TEST_F(ConversionE2E, SourceDateEpochMakesRunsReproducible) {
    conversion.write_dvi(test::marked_pages({1, 2}));
    conversion.set_env("SOURCE_DATE_EPOCH", "1700000000");
    conversion.set_env("TZ", "JST-9");
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-Z", "-r"}}) {
        ConversionResult first = convert(args);
        ConversionResult second = convert(args);
        EXPECT_EQ(count_of(first.ps, "\n%%CreationDate: Tue Nov 14 22:13:20 2023\n"), 1u) << joined(args);
        EXPECT_TRUE(first.ps == second.ps) << joined(args);
        EXPECT_EQ(count_of(first.ps, "%%EOF"), 1u);
    }
}

TEST_F(ConversionE2E, NoStructuredComments) {
    conversion.write_dvi(test::marked_pages({1, 2}));
    ConversionResult r = convert({"-N"});
    EXPECT_EQ(r.ps.rfind("%!PS (but not EPSF; comments have been disabled)\n", 0), 0u);
    EXPECT_EQ(lines_starting(r.ps, "%%"), std::vector<std::string>{});
    EXPECT_EQ(lines_starting(r.ps, "%QUORVCommandLine:").size(), 1u);
    EXPECT_EQ(lines_starting(r.ps, "%QUORVParameters:").size(), 1u);
    std::string body = r.ps.substr(r.ps.find("(doc.dvi)"));
    EXPECT_EQ(count_of(body, " bop"), 2u);
    EXPECT_EQ(count_of(body, "eop"), 2u);
    EXPECT_NE(r.ps.find("\nuserdict /end-hook known{end-hook}if\n"), std::string::npos);
    if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), (std::vector<int>{1, 2}));
        }
}

TEST_F(ConversionE2E, SaveRestoreAndControlD) {
    conversion.write_dvi(test::marked_pages({1}));
    {
        ConversionResult r = convert({"-s"});
        size_t save = r.ps.find("\n/SafetyEnclosure save def\n");
        EXPECT_NE(save, std::string::npos);
        EXPECT_LT(save, r.ps.find("%%BeginProcSet: tex.pro"));
        size_t restore = r.ps.find("\nSafetyEnclosure restore\n%%EOF\n");
        EXPECT_NE(restore, std::string::npos);
        EXPECT_EQ(restore + 31, r.ps.size());
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), std::vector<int>{1});
        }
    }
    {
        ConversionResult r = convert({"-F"});
        ASSERT_GE(r.ps.size(), 7u);
        EXPECT_EQ(r.ps.substr(r.ps.size() - 7), "%%EOF\n\x04");
        // The output option switches control-D off again.
        r = convert({"-F", "-o", "plain.ps"});
        std::string plain = conversion.read("plain.ps");
        EXPECT_EQ(plain.substr(plain.size() - 6), "%%EOF\n");
    }
}

TEST_F(ConversionE2E, OutputDestinations) {
    conversion.write_dvi(test::marked_pages({1, 2}));
    ConversionResult to_file = convert({});
    std::string reference = conversion.read("doc.ps");
    ASSERT_FALSE(reference.empty());
    auto without_command_line = [](const std::string& text) {
        // The command-line comment and the date differ from run to run.
        std::string kept;
        for (const auto& line : lines_starting(text, ""))
            if (line.rfind("%QUORVCommandLine:", 0) != 0 && line.rfind("%+", 0) != 0 &&
                line.rfind("%%CreationDate:", 0) != 0 && line.rfind("%%Title:", 0) != 0)
                kept += line + "\n";
        return kept;
    };
    {
        ConversionResult r = convert({"-o", "-"});
        EXPECT_EQ(conversion.read("doc.ps"), "");
        EXPECT_EQ(without_command_line(r.out), without_command_line(reference));
    }
    {
        // Filter mode reads the DVI file from a seekable standard input.
        ConversionResult r = conversion.run(with_base({"-f"}, ""), "doc.dvi");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(conversion.read("doc.ps"), "");
        EXPECT_EQ(lines_starting(r.out, "%%Page:"),
                  (std::vector<std::string>{"%%Page: 1 1", "%%Page: 2 2"}));
        EXPECT_EQ(lines_starting(r.out, "%%Title:"), std::vector<std::string>{});
        conversion.write("stdin.ps", r.out);
        if (gs_) {
            EXPECT_EQ(marks_of("stdin.ps"), (std::vector<int>{1, 2}));
        }
    }
    {
        ConversionResult r = convert({"-o", "!cat > piped.ps"});
        EXPECT_EQ(without_command_line(conversion.read("piped.ps")), without_command_line(reference));
        r = convert({"-o", "|cat > barred.ps"});
        EXPECT_EQ(without_command_line(conversion.read("barred.ps")), without_command_line(reference));
    }
    {
        ConversionResult r = conversion.run(with_base({"-o", conversion.file("no/such/dir.ps")}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": ! couldn't open PostScript file " + conversion.file("no/such/dir.ps") +
                             ": No such file or directory\n"),
                  std::string::npos)
            << r.err;
        // A full disk is told at the end, and a document that could not be
        // written is no success.
        r = conversion.run(with_base({"-o", "/dev/full"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": ! Problems with file writing /dev/full: No space left on device\n"), std::string::npos)
            << r.err;
    }
    {
        ConversionResult r = conversion.run(with_base({"-R", "-o", "!cat > refused.ps"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(": ! couldn't open output pipe\n"), std::string::npos) << r.err;
        EXPECT_EQ(conversion.read("refused.ps"), "");
        EXPECT_EQ(r.out, "");
    }
}

// The output is named after the DVI file's last component, in the current
// directory; the DVI name is tried with ".dvi" first.
TEST_F(ConversionE2E, OutputNameFromTheDviName) {
    std::filesystem::create_directory(conversion.file("sub"));
    conversion.write_dvi(test::marked_pages({1}), "sub/paper.dvi");
    conversion.write_dvi(test::marked_pages({1}), "sub/report");
    conversion.write_dvi(test::marked_pages({1}), "a.b.dvi");
    conversion.write_dvi(test::marked_pages({1}), "back\\slash.dvi");
    struct Case {
        const char* name;
        const char* title;   // the DVI name as it was opened
        const char* output;
    };
    const Case cases[] = {
        {"sub/paper", "sub/paper.dvi", "paper.ps"},
        {"sub/paper.dvi", "sub/paper.dvi", "paper.ps"},
        // A backslash is a character of the name, not a separator.
        {"back\\slash", "back\\slash.dvi", "back\\slash.ps"},
        {"sub/report", "sub/report", "report.ps"},
        {"a.b", "a.b.dvi", "a.b.ps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionResult r = conversion.run(with_base({}, c.name));
        EXPECT_EQ(r.status, 0) << r.err;
        std::string text = conversion.read(c.output);
        EXPECT_EQ(lines_starting(text, "%%Title:"), std::vector<std::string>{std::string("%%Title: ") + c.title});
        std::remove(conversion.file(c.output).c_str());
    }
}

// Printer settings go into the setup, and Ghostscript accepts them.
TEST_F(ConversionE2E, PrinterSettingsInTheSetup) {
    conversion.write_dvi(test::marked_pages({1, 2}));
    struct Case {
        std::vector<std::string> args;
        std::string setup_part;  // in the setup, after %%BeginSetup
    };
    const Case cases[] = {
        {{"-c", "3"}, "\n3 @copies\n"},
        {{"-m"}, "%%Feature: *ManualFeed True\n"},
        {{"-m"}, "@manualfeed"},
        {{"-X", "300", "-Y", "600"}, "%%Feature: *Resolution 300x600dpi\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        ConversionResult r = convert(c.args);
        size_t setup = r.ps.find("%%BeginSetup\n");
        ASSERT_NE(setup, std::string::npos);
        size_t found = r.ps.find(c.setup_part, setup);
        EXPECT_NE(found, std::string::npos) << r.ps.substr(setup, 300);
        EXPECT_LT(found, r.ps.find("%%EndSetup\n"));
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), (std::vector<int>{1, 2}));
        }
    }
}

// A header file named with -h is copied into the prolog, before the main
// prologue (headers named by options come first); -h - sends none.
TEST_F(ConversionE2E, HeaderFiles) {
    conversion.write_dvi(test::marked_pages({1}));
    conversion.write("extra.pro", "%!\n/ExtraProcedure { } def\n");
    conversion.set_env("QUORVHEADERS", std::string(QUORV_SOURCE_DIR "/prologues;") + conversion.dir());
    ConversionResult r = convert({"-h", "extra.pro"});
    size_t main_prologue = r.ps.find("%%BeginProcSet: tex.pro"), extra = r.ps.find("%%BeginProcSet: extra.pro");
    EXPECT_NE(extra, std::string::npos);
    EXPECT_LT(extra, main_prologue);
    EXPECT_NE(main_prologue, std::string::npos);
    EXPECT_NE(r.ps.find("/ExtraProcedure { } def\n", extra), std::string::npos);
    EXPECT_LT(main_prologue, r.ps.find("%%EndProlog"));
    if (gs_) {
        EXPECT_EQ(marks_of("doc.ps"), std::vector<int>{1});
    }
    r = convert({"-h", "-"});
    EXPECT_EQ(r.ps.find("%%BeginProcSet"), std::string::npos);
    EXPECT_EQ(r.ps.find("/TeXDict"), std::string::npos);
    r = conversion.run(with_base({"-h", "missing.pro"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(": ! Couldn't find header file missing.pro\n"), std::string::npos) << r.err;
}

// Text from outside (the DVI comment, file names, argument words) lands in
// comment lines of the header; no byte of it may end such a line early.
TEST_F(ConversionE2E, ControlCharactersStayInsideTheirComments) {
    test::DviBuilder dvi = test::marked_pages({1});
    std::vector<uint8_t> bytes = dvi.bytes();
    // The preamble comment "test" becomes "t\fs\r" with a form feed and a return.
    bytes[15] = 't';
    bytes[16] = '\f';
    bytes[17] = 's';
    bytes[18] = '\r';
    conversion.write_dvi_bytes(bytes, "odd\nname.dvi");
    ConversionResult r = conversion.run(with_base({"-o", "odd.ps"}, "odd\nname"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = conversion.read("odd.ps");
    EXPECT_NE(text.find("\n%QUORVSource: t s \n"), std::string::npos) << text.substr(0, 500);
    EXPECT_NE(text.find("\n%%Title: odd name.dvi\n"), std::string::npos) << text.substr(0, 500);
    EXPECT_NE(text.find(" \"odd name\""), std::string::npos) << text.substr(0, 500);
    EXPECT_EQ(text.find('\f'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    if (gs_) {
        EXPECT_EQ(marks_of("odd.ps"), std::vector<int>{1});
    }
}

// The pre-pass of -a marks the characters a page uses before the fonts are
// loaded; a character the metrics do not have must still not be printed
// from a font that was never sent.
TEST_F(ConversionE2E, ConserveMemoryWithCharactersOutsideTheMetrics) {
    test::DviBuilder dvi;
    dvi.preamble().font_def(0, "tst").page(1).push().down(test::sp_per_inch).right(test::sp_per_inch / 2);
    dvi.put_rule(test::sp_per_inch / 4, test::sp_per_inch / 4).pop().font(0).chars("ab").set_char(200);
    dvi.set_char(5).eop().postamble();
    conversion.write_dvi(dvi);
    for (const char* option : {"-a", "-a0"}) {
        SCOPED_TRACE(option);
        convert({option});
        if (gs_) {
            EXPECT_EQ(marks_of("doc.ps"), std::vector<int>{1});
        }
    }
}

TEST_F(ConversionE2E, ProgressShowsPagesAndSections) {
    conversion.write_dvi(test::marked_pages({-1, 2, 3}));
    ConversionResult r = conversion.run({"-M", "-b", "2", "doc"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("This is quorv"), 0u);
    EXPECT_NE(r.err.find("' -> doc.ps\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(". [-1.] [2.] [3.] \n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorv
