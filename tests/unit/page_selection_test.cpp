#include "passes/page_selection.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "passes/prescan.hpp"
#include "dvi/sections.hpp"
#include "support/capture.hpp"
#include "support/dvi_builder.hpp"

namespace quorv {
namespace {

using test::DviBuilder;

TEST(PageRanges, ParsesRangesNewestFirst) {
    struct Case {
        const char* text;
        std::vector<PageRange> ranges;  // newest first
    };
    // A hyphen is a sign where a number may begin and a separator after one: "-2" is the single
    // page -2, and "-5--1" runs from -5 to -1. An open end becomes plus or minus 1000000000.
    // Blanks and empty items between commas add no range, and an empty text succeeds with an empty
    // list.
    const Case cases[] = {
        {"1-5,10", {{10, 10}, {1, 5}}},
        {"-3:", {{-3, 1000000000}}},
        {":", {{-1000000000, 1000000000}}},
        {"7-", {{7, 1000000000}}},
        {"-2", {{-2, -2}}},
        {"3,5-6", {{5, 6}, {3, 3}}},
        {" 1:2\t, ,4 ", {{4, 4}, {1, 2}}},
        {"-5--1", {{-5, -1}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        settings = Settings{};
        ASSERT_EQ(parse_page_ranges(c.text), 0) << c.text;
        // This has to be an ASSERT, because the loop below indexes page_list by the expected size.
        ASSERT_EQ(settings.page_list.size(), c.ranges.size()) << c.text;
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(settings.page_list[i].low, c.ranges[i].low) << c.text;
            EXPECT_EQ(settings.page_list[i].high, c.ranges[i].high) << c.text;
        }
    }
}

TEST(PageRanges, RejectsSyntaxErrors) {
    // An end may be left open, as in "7-", but a sign without digits is an error, so "5:-" and
    // "--" fail.
    for (const char* text : {"1-2-3", "4x", "1::2", "--", "5:-", "a"}) {
        settings = Settings{};
        EXPECT_EQ(parse_page_ranges(text), -1) << text;
    }
}

TEST(PageRanges, HugeNumbersDoNotOverflow) {
    settings = Settings{};
    // Twenty nines exceed even 64 bits; the number is held at the largest 32-bit value and parsing
    // still succeeds.
    ASSERT_EQ(parse_page_ranges("99999999999999999999"), 0);
    EXPECT_EQ(settings.page_list[0].low, 2147483647);
}

TEST(PageRanges, PageInRanges) {
    settings = Settings{};
    ASSERT_EQ(parse_page_ranges("3,5-6"), 0);
    EXPECT_EQ(page_in_ranges(3), 1);
    // Page 4 lies in the gap between the two ranges, and 7 is just past the inclusive end 6.
    EXPECT_EQ(page_in_ranges(4), 0);
    EXPECT_EQ(page_in_ranges(6), 1);
    EXPECT_EQ(page_in_ranges(7), 0);
}

// Runs the prescan on pages with the given counters and returns the count0
// of every page scanned for printing, from the page trace.
struct SelectionRun {
    std::vector<int> pages;
    // Empty when the prescan returns normally, 1 after a fatal error.
    std::optional<int> status;
    std::string messages;
};

SelectionRun select(const std::vector<int32_t>& counters, void (*options)()) {
    test::reset_dvi_run();
    // The page numbers below are read from the trace that this flag turns on. The options follow
    // the reset so that they act on fresh settings.
    debug_flags = D_PAGES;
    options();
    DviBuilder dvi;
    dvi.preamble();
    for (int32_t c : counters) dvi.page(c).eop();
    dvi.postamble();
    test::DviStream input(dvi.bytes());
    test::CapturedDiag diagnostics;
    SelectionRun run;
    run.status = test::run_status([] { run_prescan(); });
    run.messages = diagnostics.text();
    std::istringstream lines(run.messages);
    std::string line;
    // The prefix is 14 characters long, and stoi stops at the first character that is not part of
    // the number. Lines about skipped pages do not match.
    while (std::getline(lines, line))
        if (line.rfind("Scanning page ", 0) == 0) run.pages.push_back(std::stoi(line.substr(14)));
    return run;
}

TEST(PageSelection, Table) {
    struct Case {
        const char* name;
        std::vector<int32_t> counters;
        void (*options)();
        std::vector<int> printed;
    };
    // Repeated counters tell the sequence numbers apart: they count from zero, so first_seq = 1
    // passes over one page 1 and starts at the second.
    const std::vector<int32_t> chapters = {1, 2, 1, 2, 3};
    const std::vector<int32_t> six = {1, 2, 3, 4, 5, 6};
    const Case cases[] = {
        {"all", six, [] {}, {1, 2, 3, 4, 5, 6}},
        {"-p 1.1 starts at the second page 1", chapters,
         [] { settings.first_page = 1, settings.first_seq = 1, settings.first_page_given = true; }, {1, 2, 3}},
        {"-p 2", chapters, [] { settings.first_page = 2, settings.first_page_given = true; }, {2, 1, 2, 3}},
        {"-l 2 stops after the first page 2", chapters,
         [] { settings.last_page = 2, settings.last_page_given = true; }, {1, 2}},
        {"-l 2.1 stops after the second page 2", chapters,
         [] { settings.last_page = 2, settings.last_seq = 1, settings.last_page_given = true; }, {1, 2, 1, 2}},
        {"-p =3 -l =4", six,
         [] {
             settings.absolute_numbers = true;
             settings.first_page = 3, settings.first_page_given = true;
             settings.last_page = 4, settings.last_page_given = true;
         },
         {3, 4}},
        {"-A", six, [] { settings.odd_only = true; }, {1, 3, 5}},
        {"-B", six, [] { settings.even_only = true; }, {2, 4, 6}},
        {"-pp 3,5-6", six,
         [] {
             parse_page_ranges("3,5-6");
             settings.page_list_given = true;
         },
         {3, 5, 6}},
        {"-n 2 before -l 5", six,
         [] {
             settings.max_pages = 2;
             settings.last_page = 5, settings.last_page_given = true;
         },
         {1, 2}},
        {"-p 2 -l 5 with -B ends at an unprinted page", six,
         [] {
             // Page 5 is even_only's to skip, yet it still ends the selection; otherwise page 6
             // would be printed too.
             settings.first_page = 2, settings.first_page_given = true;
             settings.last_page = 5, settings.last_page_given = true;
             settings.even_only = true;
         },
         {2, 4}},
    };
    for (const Case& c : cases) {
        SelectionRun run = select(c.counters, c.options);
        EXPECT_EQ(run.status, std::nullopt) << c.name << "\n" << run.messages;
        EXPECT_EQ(run.pages, c.printed) << c.name;
        EXPECT_EQ(section_state.total_pages, static_cast<int>(c.printed.size())) << c.name;
    }
}

TEST(PageSelection, NoPageSelectedIsFatal) {
    struct Case {
        const char* name;
        void (*options)();
    };
    // Each case leaves nothing to print for another reason: the number never occurs, no page is
    // both odd and even, or a second page 1 is wanted and there is one.
    const Case cases[] = {
        {"-p 5 on 1, 2, 3", [] { settings.first_page = 5, settings.first_page_given = true; }},
        {"-A -B", [] { settings.odd_only = settings.even_only = true; }},
        {"-p 1.1 with one page 1", [] { settings.first_page = 1, settings.first_seq = 1, settings.first_page_given = true; }},
    };
    for (const Case& c : cases) {
        SelectionRun run = select({1, 2, 3}, c.options);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.messages.find("! End of document before first specified page"), std::string::npos) << c.name;
    }
}

TEST(PageSelection, FilterAlwaysTestsCount0) {
    // Under '=' numbering the parity still belongs to the TeX counter.
    SelectionRun run = select({2, 2, 3}, [] {
        settings.absolute_numbers = true;
        settings.odd_only = true;
    });
    EXPECT_EQ(run.pages, (std::vector<int>{3}));
}

}  // namespace
}  // namespace quorv
