#include "base/messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override { reset_messages(); }
    void TearDown() override { reset_messages(); }
};

TEST_F(Messages, WarningPrintsNameAndTextAndReturns) {
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { report_error("font cmr10 not found"); }), std::nullopt);
    EXPECT_EQ(diagnostics.text(), "quorv: font cmr10 not found\n");
}

// The leading exclamation mark is what separates this from the warning above; the text is printed
// before the run ends.
TEST_F(Messages, FatalMessageEndsTheRunWithStatusOne) {
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { report_error("! no memory"); }), 1);
    EXPECT_EQ(diagnostics.text(), "quorv: ! no memory\n");
}

// Names from files reach messages: an escape sequence in one must not
// retitle or recolour the terminal.
TEST_F(Messages, ControlCharactersAreShownAsQuestionMarks) {
    // Each control byte gives one mark, so DEL, CR and LF in a row become three; the tab passes
    // through.
    test::CapturedDiag diagnostics;
    report_error("Font \x1b]0;title\x07x\x1b[31m\x7f\r\n\tend at 300 dpi not found");
    EXPECT_EQ(diagnostics.text(), "quorv: Font ?]0;title?x?[31m???\tend at 300 dpi not found\n");
}

TEST_F(Messages, WarningDuringProgressOutputStartsOnANewLine) {
    test::CapturedDiag diagnostics;
    std::fputs("[1", diag);
    // Text written straight to diag does not move progress_column, so the two columns of "[1" are
    // entered by hand.
    progress_column = 2;
    report_error("Page 1 may be too complex");
    EXPECT_EQ(progress_column, 0);
    std::fputs("] ", diag);
    EXPECT_EQ(diagnostics.text(), "[1\nquorv: Page 1 may be too complex\n] ");
}

TEST_F(Messages, WarningAtColumnZeroAddsNoBlankLine) {
    test::CapturedDiag diagnostics;
    report_error("first");
    report_error("second");
    EXPECT_EQ(diagnostics.text(), "quorv: first\nquorv: second\n");
}

TEST_F(Messages, FormatErrorNeverOverrunsTheBuffer) {
    std::string long_name(500, 'x');
    // The result is the shared buffer itself, cut to its size less the closing null, so a later
    // call overwrites it.
    const char* text = format_error("! Bad PK file %s: %s", long_name.c_str(), "short");
    EXPECT_EQ(text, error_buffer);
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(error_buffer_size - 1));
    EXPECT_EQ(std::string(text, 14), "! Bad PK file ");
}

TEST_F(Messages, CheckedAllocOfZeroOrLessCountsOneByte) {
    struct Case { long size; int32_t counted; };
    const Case cases[] = {{0, 1}, {-5, 1}, {1, 1}, {1000, 1000}};
    for (const auto& c : cases) {
        allocated_total = 0;
        void* block = checked_alloc(c.size);
        ASSERT_NE(block, nullptr);
        static_cast<char*>(block)[0] = 'a';  // the block is writable
        EXPECT_EQ(allocated_total, c.counted) << "size " << c.size;
    }
}

TEST_F(Messages, CheckedAllocTracesWithMemoryDebugBit) {
    test::CapturedDiag diagnostics;
    debug_flags = D_MEM;
    checked_alloc(0);
    checked_alloc(42);
    EXPECT_EQ(diagnostics.text(), "Alloc 1\nAlloc 42\n");
}

TEST_F(Messages, FreshBlockStartsWithAnEmptyString) {
    new_pool_block();
    EXPECT_EQ(pool_start[0], '\0');
    EXPECT_EQ(pool_cursor, pool_start + 1);
    EXPECT_EQ(pool_limit, pool_start + pool_usable);
}

TEST_F(Messages, PoolStringCopiesAndAbsentTextGivesNone) {
    EXPECT_EQ(pool_string(nullptr), nullptr);
    char source[] = "cmr10";
    char* copy = pool_string(source);
    source[0] = 'X';
    EXPECT_STREQ(copy, "cmr10");
    EXPECT_EQ(pool_cursor, copy + 6);
}

// 24798 characters, their closing null and the block's leading null make 24800 bytes, which fills
// the block exactly to its limit.
TEST_F(Messages, LongestTextFitsAFreshBlock) {
    new_pool_block();
    char* block = pool_start;
    std::string text(24798, 'a');
    char* copy = pool_string(text.c_str());
    EXPECT_EQ(pool_start, block);  // no new block was needed
    EXPECT_EQ(copy, block + 1);
    EXPECT_EQ(std::strlen(copy), text.size());
    EXPECT_EQ(pool_cursor, pool_limit);
}

// The first text brings the block to 20002 bytes and the second needs 20001 more. Old blocks must
// stay allocated, since pointers into them remain in use.
TEST_F(Messages, SecondLongTextStartsANewBlockAndTheFirstStaysValid) {
    new_pool_block();
    std::string first(20000, 'a');
    std::string second(20000, 'b');
    char* one = pool_string(first.c_str());
    char* block = pool_start;
    char* two = pool_string(second.c_str());
    EXPECT_NE(pool_start, block);
    EXPECT_EQ(two, pool_start + 1);
    EXPECT_EQ(std::string(one), first);
    EXPECT_EQ(std::string(two), second);
}

TEST_F(Messages, TextTooLongForAnyBlockIsFatal) {
    test::CapturedDiag diagnostics;
    std::string text(24799, 'a');
    EXPECT_EQ(test::run_status([&] { pool_string(text.c_str()); }), 1);
    EXPECT_NE(diagnostics.text().find("! out of string space"), std::string::npos);
}

// With 12500 bytes used the block is kept; "b" and its null make 12502, and then the next call
// changes it.
TEST_F(Messages, EnsurePoolRoomStartsANewBlockPastHalfABlock) {
    new_pool_block();
    char* block = pool_start;
    pool_string(std::string(12498, 'a').c_str());  // 12500 bytes used
    ensure_pool_room();
    EXPECT_EQ(pool_start, block);
    pool_string("b");
    ensure_pool_room();
    EXPECT_NE(pool_start, block);
}

TEST_F(Messages, EndRunCarriesTheStatus) {
    EXPECT_EQ(test::run_status([] { end_run(8); }), 8);
    // Status 0 is still a status: it differs from the empty result of a call that returned.
    EXPECT_EQ(test::run_status([] { end_run(0); }), 0);
}

// A notice is a message that -q silences; warnings and fatal messages are
// never silenced. Progress goes nowhere under -q either.
TEST_F(Messages, QuietSilencesNoticesAndProgressOnly) {
    test::CapturedDiag diagnostics;
    settings.quiet = true;
    report_note("Appending font creation commands to missfont.log");
    progress_print("[%d", 1);
    report_error("font cmr10 not found");
    settings.quiet = false;
    report_note("a notice");
    EXPECT_EQ(diagnostics.text(), "quorv: font cmr10 not found\nquorv: a notice\n");
    settings = Settings{};
}

// Nothing reaches standard error but through the reporter (report_error,
// report_note), the progress display (progress_print) and the traces of -d
// (debug_print, written only where a debug bit is tested). The sources are
// read to hold every file to that.
TEST(MessageChannels, OnlyTheReporterWritesToStandardError) {
    // The documented exceptions: the file and the text of its line.
    const std::set<std::pair<std::string, std::string>> exceptions = {
        // The run's questions go to the message stream, never to standard
        // output, which may carry the document.
        {"src/driver/run.hpp", "std::FILE* console_out = stderr;"},
        // The usage text and the banner are printed as they stand.
        {"src/driver/options.cpp", "void print_banner() { print_banner(message_stream()); }"},
        {"src/driver/options.cpp", "void print_usage() { print_usage(message_stream()); }"},
    };
    // The path dump is called only under its debug bit (-d 2).
    const std::set<std::string> dump_files = {"src/config/path_dump.cpp"};
    const std::regex direct(R"((\bstderr\b|\bdiag\b|std::cerr|std::clog|\bperror\s*\(|STDERR_FILENO|message_stream\s*\())");
    const std::string root = QUORV_SOURCE_DIR;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/src")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (name == "src/base/messages.cpp" || name == "src/base/messages.hpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            const size_t comment = line.find("//");
            const std::string code = comment == std::string::npos ? line : line.substr(0, comment);
            std::string trimmed = code;
            trimmed.erase(0, trimmed.find_first_not_of(' '));
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            if (std::regex_search(code, direct) && exceptions.count({name, trimmed}) == 0)
                ADD_FAILURE() << name << ":" << i + 1 << " writes to standard error itself: " << line;
            if (code.find("debug_print(") != std::string::npos && dump_files.count(name) == 0) {
                // A trace is written under its debug bit: the test of the bit
                // (debugging(...), or a flag made from it) stands just
                // before, or the trace is a function of its own that is
                // only called under it (trace, trace_point).
                bool guarded = false;
                for (size_t back = 0; back <= 30 && back <= i && !guarded; ++back) {
                    const std::string& before = lines[i - back];
                    guarded = before.find("debugging(") != std::string::npos ||
                              std::regex_search(before, std::regex(R"(\btrace\w*\b)"));
                }
                if (!guarded) ADD_FAILURE() << name << ":" << i + 1 << " traces outside a debug bit: " << line;
            }
        }
    }
    EXPECT_GT(files, 50);
}

}  // namespace
}  // namespace quorv
