#include "output/headers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "dvi/sections.hpp"
#include "output/file_copy.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

using test::CapturedDiag;
using test::CapturedOutput;
using test::run_status;
using test::TempDir;
using test::write_file;

// Moves only its own copy of the pointer and reads the names directly; next_name would change
// header_font_name on the way.
std::vector<std::string> names(NameListEntry* list) {
    std::vector<std::string> v;
    for (; list != nullptr; list = list->next) v.push_back(list->name);
    return v;
}

TEST(NameList, KeepsOrderAndRefusesDuplicates) {
    reset_run_state();
    NameListEntry* list = nullptr;
    EXPECT_TRUE(add_name("b.pro", &list));
    // The font name is taken when the entry is added, so only a.pro carries it; it is cleared
    // again before B.pro.
    header_font_name = "Times-Roman";
    EXPECT_TRUE(add_name("a.pro", &list));
    header_font_name = nullptr;
    EXPECT_FALSE(add_name("b.pro", &list));
    EXPECT_TRUE(add_name("B.pro", &list));  // case matters
    EXPECT_EQ(names(list), (std::vector<std::string>{"b.pro", "a.pro", "B.pro"}));

    NameListEntry* cursor = list;
    header_font_name = "stale";
    // b.pro was added without a font name, so reading it replaces the stale value with null.
    EXPECT_STREQ(next_name(&cursor), "b.pro");
    EXPECT_EQ(header_font_name, nullptr);
    EXPECT_STREQ(next_name(&cursor), "a.pro");
    EXPECT_STREQ(header_font_name, "Times-Roman");
    EXPECT_STREQ(next_name(&cursor), "B.pro");
    header_font_name = "kept";
    EXPECT_EQ(next_name(&cursor), nullptr);
    EXPECT_STREQ(header_font_name, "kept");  // the end changes nothing
    EXPECT_EQ(next_name(nullptr), nullptr);
}

class Headers : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        settings.quiet = true;
        section_state.fontmem = 100000;
        // The joined string ends with this statement, so dir_ must come from pool_string and not
        // point into it.
        dir_ = pool_string((dir.path() + "/").c_str());
        paths.header.dirs = {dir_};
        paths.fig.dirs = {};
    }
    // The search path is global and would go on naming a directory that is removed with the
    // fixture.
    void TearDown() override { paths.header.dirs.clear(); }
    void file(const std::string& name, const std::string& text) { write_file(dir.file(name), text); }
    int32_t charge(const std::string& name) {
        int32_t before = section_state.fontmem;
        charge_header_memory(name.c_str());
        return before - section_state.fontmem;
    }
    TempDir dir;
    const char* dir_ = nullptr;
};

TEST_F(Headers, VmUsageComment) {
    std::string pad(300, 'x');
    struct Case {
        const char* what;
        std::string text;
        int32_t charged;
    };
    // The comment then starts at byte 1010. The file has 1010 + 14 + 300 = 1324 bytes, and that
    // length is charged, not the 2.
    std::string late(1010, ' ');  // a comment that starts in the block's last 20 bytes
    std::string big(2500, 'y');
    std::vector<Case> cases = {
        {"maximum of the comment", "%!\n%%VMusage: 1000 2000\n" + pad, 2000},
        {"one number only: file length", "%%VMusage: 1000\n" + pad, 316},
        {"-1: file length", "%%VMusage: 1000 -1\n" + pad, 319},
        {"negative: 35000", "%%VMusage: 1000 -7\n" + pad, 35000},
        {"no comment: file length", pad, 300},
        {"not seen in the last 20 bytes", late + "%%VMusage: 1 2" + pad, 1324},
        {"whole file counted", big, 2500},
        {"first comment counts", "%%VMusage: 1 50\n%%VMusage: 1 70\n" + pad, 50},
    };
    // Memory is not refilled between cases. The charges add up to 41809, so the 100000 of the
    // fixture lasts for all of them.
    for (const Case& c : cases) {
        file("h.pro", c.text);
        EXPECT_EQ(charge("h.pro"), c.charged) << c.what;
    }
}

TEST_F(Headers, FontmemAndSwmem) {
    file("h.pro", std::string(300, 'x'));
    section_state.swmem = 180000;
    section_state.fontmem = 1000;
    charge_header_memory("h.pro");
    EXPECT_EQ(section_state.fontmem, 700);
    EXPECT_EQ(section_state.swmem, 179700);
    section_state.fontmem = 200;
    charge_header_memory("h.pro");
    // The charge is not cut off at zero: 200 - 300 leaves -100.
    EXPECT_EQ(section_state.fontmem, -100);
    EXPECT_EQ(section_state.swmem, 179700);  // only while memory is left
}

TEST_F(Headers, MissingHeaderIsFatal) {
    CapturedDiag diag;
    // run_status catches the exit and hands back its status, so the test can go on to compare the
    // message.
    EXPECT_EQ(run_status([] { charge_header_memory("nosuch.pro"); }), 1);
    EXPECT_EQ(diag.text(), "quorv: ! Couldn't find header file nosuch.pro\n");
}

TEST_F(Headers, AccountingStates) {
    file("a.pro", std::string(100, 'a'));
    file("b.pro", std::string(20, 'b'));
    file("c.pro", std::string(3, 'c'));
    // Collecting: nothing is charged, not even for a missing file.
    EXPECT_TRUE(add_header("a.pro"));
    EXPECT_FALSE(add_header("a.pro"));
    EXPECT_EQ(section_state.fontmem, 100000);
    header_accounting_state = HeaderAccounting::charge_all;
    // A duplicate does not start the charging.
    EXPECT_FALSE(add_header("a.pro"));
    EXPECT_EQ(section_state.fontmem, 100000);
    EXPECT_EQ(header_accounting_state, HeaderAccounting::charge_all);
    // The first real addition charges every header.
    EXPECT_TRUE(add_header("b.pro"));
    // The 120 are the 100 of a.pro, left uncharged while collecting, and the 20 of b.pro.
    EXPECT_EQ(section_state.fontmem, 100000 - 120);
    EXPECT_EQ(header_accounting_state, HeaderAccounting::charge_each);
    EXPECT_TRUE(add_header("c.pro"));
    EXPECT_EQ(section_state.fontmem, 100000 - 123);
    EXPECT_FALSE(add_header("c.pro"));
    EXPECT_EQ(section_state.fontmem, 100000 - 123);
    EXPECT_EQ(names(header_list), (std::vector<std::string>{"a.pro", "b.pro", "c.pro"}));
}

TEST_F(Headers, DebugLines) {
    file("a.pro", std::string(300, 'a'));
    debug_flags = D_HEADER;
    CapturedDiag diag;
    CapturedOutput output;
    // In this state the addition charges at once, and the 300 in the debug line is the file's
    // length.
    header_accounting_state = HeaderAccounting::charge_each;
    add_header("a.pro");
    send_headers();
    EXPECT_EQ(diag.text(), "Adding header file \"a.pro\" 300\nSending header file \"a.pro\"\n");
}

TEST_F(Headers, SendsInOrderWithTheirFraming) {
    file("tex.pro", "/TeXDict 10 dict def\n");
    file("font.pfa", "%!FontType1\n");
    file("font.enc", "/Enc [] def\n");
    file("last.pro", "last\n");
    add_header("tex.pro");
    header_font_name = "Font";
    // A font name alone does not bring the font frame: font.enc has one and is still sent as a
    // procset, while font.pfa is framed as a font.
    add_header("font.enc");
    add_header("font.pfa");
    header_font_name = nullptr;
    add_header("last.pro");
    add_header("tex.pro");
    CapturedOutput output;
    send_headers();
    EXPECT_EQ(output.text(),
              "%%BeginProcSet: tex.pro\n/TeXDict 10 dict def\n\n%%EndProcSet\n"
              "%%BeginProcSet: font.enc\n/Enc [] def\n\n%%EndProcSet\n"
              "%%BeginFont: Font\n%!FontType1\n\n%%EndFont\n"
              "%%BeginProcSet: last.pro\nlast\n\n%%EndProcSet\n");
    EXPECT_EQ(header_font_name, nullptr);
}

TEST_F(Headers, TargetDictionaryEndsProcsetComments) {
    for (const char* name : {"a.pro", "target.dct", "b.pro"}) {
        file(name, std::string(name) + "\n");
        add_header(name);
    }
    {
        CapturedOutput output;
        send_headers();
        EXPECT_EQ(output.text(),
                  "%%BeginProcSet: a.pro\na.pro\n\n%%EndProcSet\n"
                  "%%BeginProcSet: target.dct\ntarget.dct\n\n%%EndProcSet\n"
                  "%%BeginProcSet: b.pro\nb.pro\n\n%%EndProcSet\n");
    }
    settings.hyperlink = true;
    CapturedOutput output;
    // Sending does not use up the list, so the same three files go out again. With hyperlinks on,
    // target.dct and what follows lose both the comments and the extra newline; a.pro, sent before
    // it, keeps them.
    send_headers();
    EXPECT_EQ(output.text(), "%%BeginProcSet: a.pro\na.pro\n\n%%EndProcSet\ntarget.dct\nb.pro\n");
    EXPECT_TRUE(suppress_procset_comments);
}

}  // namespace
}  // namespace quorv
