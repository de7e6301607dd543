/*
 * Writes small font libraries into a temporary directory and checks how they are opened, searched
 * and read. A test describes a library, writes it, sets the list of library names, calls
 * open_font_libraries to read the directories, and only then asks open_library_font for a font by
 * name and resolution. Results are read from the returned stream, from the shared globals
 * font_libraries, library_member and library_cache, and from the captured diagnostics. Because
 * those globals outlive a test, the fixture resets the run state before and after each one.
 */
#include "fonts/font_library.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "support/capture.hpp"
#include "support/font_library_builder.hpp"

namespace quorv {
namespace {

using test::fixed_dpi;
using test::LibraryDescription;
using test::pk_blob;

// Libraries are looked for in a fresh directory, named by `names`.
class FontLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        paths.fli.dirs = {pool_string((dir_.path() + "/").c_str())};
    }
    // GoogleTest calls this before the fixture's members are destroyed, so the files are closed
    // while dir_ still exists.
    void TearDown() override { reset_run_state(); }  // closes the libraries

    // Semicolons separate the names. Null selects the default names, while an empty string selects
    // none. The setting matters at the next open_font_libraries call.
    void use_libraries(const char* names) { paths.fli_names = names; }
    // Returns one offset per font, in the order of the description and counted across sizes: the
    // first font of the second size comes right after the last font of the first.
    std::vector<int32_t> write(const std::string& name, const LibraryDescription& d) {
        return test::write_font_library(dir_.file(name), d);
    }
    // The bytes at the stream's position, up to its end.
    static std::string rest(std::FILE* f) {
        std::string bytes;
        // c is an int so that a data byte 0xFF stays distinct from EOF. Reading goes to the end of
        // the file, not of the font, and leaves the stream there.
        for (int c; (c = std::getc(f)) != EOF;) bytes += static_cast<char>(c);
        return bytes;
    }

    test::TempDir dir_;
};

// Fields not set here keep their defaults, so a test can take the result and alter just the part
// it is about.
LibraryDescription one_font(const char* name, double dpi, const std::string& pk) {
    return {.sizes = {{fixed_dpi(dpi), {{name, pk}}}}};
}

TEST_F(FontLibraryTest, FindsFontsAtTheirOffsets) {
    LibraryDescription d{.sizes = {
        {fixed_dpi(300), {{"cmr10", pk_blob("r300")}, {"cmbx10", pk_blob("b300")}}},
        {fixed_dpi(360), {{"cmr10", pk_blob("r360")}}},
    }};
    std::vector<int32_t> offsets = write("core.fli", d);
    use_libraries("core");
    open_font_libraries();
    ASSERT_NE(font_libraries, nullptr);
    EXPECT_STREQ(font_libraries->name, "core.fli");
    EXPECT_EQ(font_libraries->size_count, 2);

    // A font's stream is not cut off at the font's end, so tail holds its own bytes and those of
    // every font stored after it.
    struct Case { const char* name; int dpi; int32_t offset; std::string tail; };
    const Case cases[] = {
        {"cmr10", 300, offsets[0], pk_blob("r300") + pk_blob("b300") + pk_blob("r360")},
        {"cmbx10", 300, offsets[1], pk_blob("b300") + pk_blob("r360")},
        {"cmr10", 360, offsets[2], pk_blob("r360")},
    };
    for (const auto& c : cases) {
        std::FILE* f = open_library_font(c.name, c.dpi);
        ASSERT_NE(f, nullptr) << c.name << " " << c.dpi;
        // The position has to be checked before rest() moves it.
        EXPECT_EQ(std::ftell(f), c.offset);
        EXPECT_EQ(rest(f), c.tail);
        EXPECT_TRUE(library_member.active);
        EXPECT_EQ(library_member.file_name, "core.fli " + std::string(c.name) + " " + std::to_string(c.dpi) + "dpi");
        // data_end is the size of the whole library, the same for all three fonts, and not the end
        // of the font just found.
        EXPECT_EQ(library_member.data_end, static_cast<long>(test::build_font_library(d).bytes.size()));
    }
    // Neither 300 nor 360 is near enough to 329. The next two lookups show that names must match
    // in full: a prefix fails, and so does a name with a trailing blank.
    EXPECT_EQ(open_library_font("cmr10", 329), nullptr);
    EXPECT_EQ(open_library_font("cmr", 300), nullptr);
    EXPECT_EQ(open_library_font("cmr10 ", 300), nullptr);
}

TEST_F(FontLibraryTest, ResolutionsRoundToWholeDotsHalfUp) {
    struct Case { int32_t resolution; int dpi; };
    // Resolutions carry 16 fraction bits, so one half is 32768: 300 dpi plus 32767 stays 300, plus
    // 32768 gives 301. The largest value, just under 32768 dpi, must round up to 32768, although
    // adding the half to it would overflow a signed 32-bit integer.
    const Case cases[] = {
        {fixed_dpi(300), 300}, {fixed_dpi(300.4), 300}, {fixed_dpi(300.5), 301},
        {fixed_dpi(300) + 32767, 300}, {fixed_dpi(300) + 32768, 301}, {fixed_dpi(299.6), 300},
        {0x7FFFFFFF, 32768},
    };
    for (const auto& c : cases) EXPECT_EQ(library_dpi(c.resolution), c.dpi) << c.resolution;

    // The two sizes lie only 0.1 dpi apart but round to different whole numbers, so each font is
    // found at 300 or at 301 and never at both.
    LibraryDescription d{.sizes = {{fixed_dpi(300.4), {{"a", pk_blob("a")}}},
                                   {fixed_dpi(300.5), {{"b", pk_blob("b")}}}}};
    write("round.fli", d);
    use_libraries("round");
    open_font_libraries();
    EXPECT_NE(open_library_font("a", 300), nullptr);
    EXPECT_EQ(open_library_font("a", 301), nullptr);
    EXPECT_NE(open_library_font("b", 301), nullptr);
    EXPECT_EQ(open_library_font("b", 300), nullptr);
}

TEST_F(FontLibraryTest, NamesWithAnExtensionAreSearchedAsGivenAndMissingOnesSkipped) {
    write("own.lib", one_font("x", 300, pk_blob("x")));
    write("plain.fli", one_font("y", 300, pk_blob("y")));
    // A decoy: it would be opened if .fli were added to a name that already has an extension. The
    // failed lookup of z below shows that it was not.
    write("own.lib.fli", one_font("z", 300, pk_blob("z")));
    // The leading, doubled and trailing semicolons make empty items, which add no library. The
    // list keeps the order of the names that were found.
    use_libraries(";missing;own.lib;;plain;");
    open_font_libraries();
    ASSERT_NE(font_libraries, nullptr);
    EXPECT_STREQ(font_libraries->name, "own.lib");
    ASSERT_NE(font_libraries->next, nullptr);
    EXPECT_STREQ(font_libraries->next->name, "plain.fli");
    EXPECT_EQ(font_libraries->next->next, nullptr);
    EXPECT_NE(open_library_font("x", 300), nullptr);
    EXPECT_EQ(open_library_font("z", 300), nullptr);
}

TEST_F(FontLibraryTest, EmptyLibraryNamesReadNothing) {
    // The file bears a default name, so the first half would find it if an empty list fell back to
    // the defaults.
    write("px_core.fli", one_font("a", 300, pk_blob("a")));
    use_libraries("");
    open_font_libraries();
    EXPECT_EQ(font_libraries, nullptr);
    use_libraries(nullptr);  // the default names
    open_font_libraries();
    ASSERT_NE(font_libraries, nullptr);
    EXPECT_STREQ(font_libraries->name, "px_core.fli");
}

TEST_F(FontLibraryTest, NoLibraryFindsNothingAndPrintsNothing) {
    use_libraries("absent");
    // Tracing is switched on to show that even the "Trying" line is left out when no library is
    // open.
    debug_flags = D_FONTS;
    test::CapturedDiag diagnostics;
    open_font_libraries();
    EXPECT_EQ(open_library_font("cmr10", 300), nullptr);
    EXPECT_EQ(diagnostics.text(), "");
}

TEST_F(FontLibraryTest, DebugLinesTraceTheDirectoryAndTheSearch) {
    // 329.5 dpi is printed exactly in the directory lines but rounded to 330 in the search, which
    // is why a request for 330 checks that size and skips 300.
    LibraryDescription d{.sizes = {{fixed_dpi(300), {{"cmr10", pk_blob("a")}}},
                                   {fixed_dpi(329.5), {{"cmr10", pk_blob("b")}, {"cmti10", pk_blob("c")}}}}};
    write("lib.fli", d);
    use_libraries("lib");
    debug_flags = D_FONTS;
    test::CapturedDiag diagnostics;
    open_font_libraries();
    EXPECT_EQ(open_library_font("cmsy10", 330), nullptr);
    EXPECT_EQ(diagnostics.text(),
              "Font library lib.fli has 2 font sizes, 3 fonts\n"
              "Font library lib.fli size 300dpi has 1 font\n"
              "Font library lib.fli size 329.5dpi has 2 fonts\n"
              "Trying cmsy10 at 330dpi\nfli open:   lib.fli\n"
              "  Searching lib.fli\n"
              "    Skipping size 300dpi\n"
              "    Checking size 330dpi\n");
}

TEST_F(FontLibraryTest, SingularCountsInTheDirectoryLine) {
    write("one.fli", one_font("a", 300, pk_blob("a")));
    use_libraries("one");
    debug_flags = D_FONTS;
    test::CapturedDiag diagnostics;
    open_font_libraries();
    EXPECT_EQ(diagnostics.text(),
              "Font library one.fli has 1 font size, 1 font\n"
              "Font library one.fli size 300dpi has 1 font\n");
}

TEST_F(FontLibraryTest, EntryThatIsNotPkIsIgnoredAndTheSearchGoesOn) {
    // Both entries match the request and fail differently: the first lacks the PK preamble byte
    // 0xF7, the second has it but is followed by 0x58 instead of the PK identification byte 0x59.
    // Each gets its own warning, so a rejected entry does not end the search within its library
    // either.
    LibraryDescription first{.sizes = {{fixed_dpi(300), {{"cmr10", "not pk"}, {"cmr10", "\xF7\x58 no"}}}}};
    write("first.fli", first);
    write("second.fli", one_font("cmr10", 300, pk_blob("good")));
    use_libraries("first;second");
    open_font_libraries();
    test::CapturedDiag diagnostics;
    std::FILE* f = open_library_font("cmr10", 300);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(rest(f), pk_blob("good"));
    EXPECT_EQ(diagnostics.text(),
              "quorv: first.fli cmr10 300dpi isn't PK format, ignoring\n"
              "quorv: first.fli cmr10 300dpi isn't PK format, ignoring\n");
    // The member describes the font that was delivered, not the rejected entries before it.
    EXPECT_STREQ(library_member.file_name, "second.fli cmr10 300dpi");
}

// Five libraries, one font each: f1 in lib1 ... f5 in lib5. Only four files
// stay open; the least recently used is closed when a fifth is needed.
TEST_F(FontLibraryTest, FourOpenFilesInMostRecentlyUsedOrder) {
    for (int i = 1; i <= 5; ++i)
        write("lib" + std::to_string(i) + ".fli",
              one_font(("f" + std::to_string(i)).c_str(), 300, pk_blob("font" + std::to_string(i))));
    use_libraries("lib1;lib2;lib3;lib4;lib5");
    open_font_libraries();

    // Each request, and the open files its trace shows before it acts.
    struct Step { const char* font; const char* open_before; };
    // Opening fills the four places in list order, so lib5 has its directory read but its file
    // closed. A hit moves a library to the front: f1 at the third step turns 5 1 2 3 into 1 5 2 3.
    // A miss drops the last and puts the new one first. Looking through a directory does not count
    // as use: the search for f4 passes lib1 to lib3 without reordering them.
    const Step steps[] = {
        {"f1", "   lib1.fli   lib2.fli   lib3.fli   lib4.fli"},
        {"f5", "   lib1.fli   lib2.fli   lib3.fli   lib4.fli"},  // lib4 is closed
        {"f1", "   lib5.fli   lib1.fli   lib2.fli   lib3.fli"},
        {"f5", "   lib1.fli   lib5.fli   lib2.fli   lib3.fli"},
        {"f4", "   lib5.fli   lib1.fli   lib2.fli   lib3.fli"},  // lib3 is closed, lib4 reopened
        {"f3", "   lib4.fli   lib5.fli   lib1.fli   lib2.fli"},  // lib2 is closed, lib3 reopened
        {"f2", "   lib3.fli   lib4.fli   lib5.fli   lib1.fli"},  // lib1 is closed
        {"f1", "   lib2.fli   lib3.fli   lib4.fli   lib5.fli"},  // lib5 is closed
        {"f2", "   lib1.fli   lib2.fli   lib3.fli   lib4.fli"},
        {"f2", "   lib2.fli   lib1.fli   lib3.fli   lib4.fli"},
    };
    debug_flags = D_FONTS;
    for (const auto& step : steps) {
        test::CapturedDiag diagnostics;
        std::FILE* f = open_library_font(step.font, 300);
        ASSERT_NE(f, nullptr) << step.font;
        // step.font + 1 skips the letter, so "f5" expects "font5". Since rest() leaves the stream
        // at its end, a repeated request such as the final f2 also proves that the file is
        // positioned anew.
        EXPECT_EQ(rest(f), pk_blob(std::string("font") + (step.font + 1))) << step.font;
        std::string trace = diagnostics.text();
        std::string expected = "Trying " + std::string(step.font) + " at 300dpi\nfli open:" + step.open_before + "\n";
        // Only the start of the trace is compared, because the lines of the search itself follow
        // and differ from step to step.
        EXPECT_EQ(trace.substr(0, expected.size()), expected) << step.font;
    }
    // Slot 0 holds the most recently used library and slot 3 the next one to be closed. The last
    // request found lib2 already in front, so the order did not change.
    EXPECT_EQ(library_cache[0].library->name, std::string("lib2.fli"));
    EXPECT_EQ(library_cache[3].library->name, std::string("lib4.fli"));
}

TEST_F(FontLibraryTest, LibraryThatCannotBeReopenedIsAWarning) {
    for (int i = 1; i <= 5; ++i)
        write("lib" + std::to_string(i) + ".fli", one_font(("f" + std::to_string(i)).c_str(), 300, pk_blob("x")));
    use_libraries("lib1;lib2;lib3;lib4;lib5");
    open_font_libraries();
    // lib5 is the one not held open after the directories are read. Its entry for f5 remains in
    // memory, so the search succeeds and only the reopening fails.
    std::remove(dir_.file("lib5.fli").c_str());
    {
        test::CapturedDiag diagnostics;
        EXPECT_EQ(open_library_font("f5", 300), nullptr);
        EXPECT_EQ(diagnostics.text(), "quorv: Can't reopen font library lib5.fli\n");
    }
    // lib4 was given up for it; lib1 to lib3 are still open and lib4 reopens.
    debug_flags = D_FONTS;
    test::CapturedDiag diagnostics;
    EXPECT_NE(open_library_font("f4", 300), nullptr);
    // The line break directly after lib3.fli in the pattern rules out a fourth open file, so the
    // place emptied by the failed attempt was left free.
    EXPECT_NE(diagnostics.text().find("fli open:   lib1.fli   lib2.fli   lib3.fli\n"), std::string::npos);
}

// Every damaged directory ends the run before anything outside the file is read.
TEST_F(FontLibraryTest, DamagedLibrariesAreFatal) {
    LibraryDescription good{.sizes = {{fixed_dpi(300), {{"cmr10", pk_blob("a")}, {"cmbx10", pk_blob("b")}}}}};
    // The sum is 14 header bytes, the note, 8 for the one size, 9 for each of two fonts, and the
    // name lengths of cmr10 and cmbx10. The cuts below are measured back from this point.
    size_t directory_end = 14 + good.note.size() + 8 + 2 * 9 + 5 + 6;
    struct Case { const char* what; LibraryDescription d; const char* message; };
    std::vector<Case> cases;
    // Each case starts from its own copy of the good library, so one change cannot leak into the
    // next case.
    auto add = [&](const char* what, auto change, const char* message) {
        LibraryDescription d = good;
        change(d);
        cases.push_back({what, d, message});
    };
    add("magic", [](auto& d) { d.magic = "FLIX"; }, "incorrect font library format");
    add("version", [](auto& d) { d.version[0] = 1; }, "incorrect font library format");
    add("minor version", [](auto& d) { d.version[1] = 1; }, "incorrect font library format");
    add("too short for the magic", [](auto& d) { d.truncate_to = 3; }, "incorrect font library format");
    add("cut in the header", [](auto& d) { d.truncate_to = 10; }, "unexpected eof");
    add("cut in the last name", [&](auto& d) {
            // Offset 0 lies inside the shortened file. The real offsets would not, and could be
            // refused before the cut name is reached.
            d.sizes[0].fonts[0].offset = d.sizes[0].fonts[1].offset = 0;
            d.truncate_to = directory_end - 3;
        }, "unexpected eof");
    // Size and font records need at least 8 + 2 * 9 = 26 bytes after the note, and this cut leaves
    // 37 - 20 = 17. The previous case leaves 34, enough to get as far as the names.
    add("cut in the size records", [&](auto& d) { d.truncate_to = directory_end - 20; },
        "font library directory larger than the file");
    // 60000 sizes of 8 bytes would take 480000 bytes, so the count alone is enough to refuse the
    // file.
    add("size count too large", [](auto& d) { d.size_count = 60000; }, "font library directory larger than the file");
    add("font count too large", [](auto& d) { d.font_count = 65535; }, "font library directory larger than the file");
    add("entries beyond the font count", [](auto& d) { d.font_count = 1; },
        "more fonts in font library than its count");
    // Both counts are raised together; otherwise the check against the font count would report the
    // third entry first.
    add("size holds more entries than it has", [](auto& d) { d.sizes[0].count = 3; d.font_count = 3; },
        "unexpected eof");
    add("offset beyond the end", [](auto& d) { d.sizes[0].fonts[1].offset = 100000; },
        "font offset outside the font library");
    add("negative offset", [](auto& d) { d.sizes[0].fonts[0].offset = -4; }, "font offset outside the font library");
    // This offset is still within the file but leaves a single byte, which is too little for a
    // font.
    add("offset at the last byte", [&](auto& d) {
            d.sizes[0].fonts[1].offset = static_cast<int32_t>(test::build_font_library(good).bytes.size() - 1);
        }, "font offset outside the font library");

    for (auto& c : cases) {
        // SetUp runs once for the whole test, so what the previous case left behind has to be
        // dropped here before bad.fli is rewritten.
        reset_font_libraries();
        write("bad.fli", c.d);
        use_libraries("bad");
        test::CapturedDiag diagnostics;
        // run_status gives the exit status of a run that was ended, here 1.
        EXPECT_EQ(test::run_status([] { open_font_libraries(); }), 1) << c.what;
        EXPECT_EQ(diagnostics.text(), std::string("quorv: ! Bad PK file bad.fli: ") + c.message + "\n") << c.what;
    }

    // A note that claims more bytes than the file has.
    reset_font_libraries();
    std::string bytes = test::build_font_library({.note = ""}).bytes;
    // Index 13 is the last of the 14 header bytes. Patching it after the build makes the stated
    // note length disagree with the empty note.
    bytes[13] = 40;
    test::write_file(dir_.file("bad.fli"), bytes);
    test::CapturedDiag diagnostics;
    EXPECT_EQ(test::run_status([] { open_font_libraries(); }), 1);
    EXPECT_EQ(diagnostics.text(), "quorv: ! Bad PK file bad.fli: unexpected eof\n");
}

TEST_F(FontLibraryTest, FewerEntriesThanTheFontCountIsAcceptable) {
    LibraryDescription d = one_font("a", 300, pk_blob("a"));
    d.sizes[0].fonts.push_back({"b", pk_blob("b")});
    d.font_count = 2;
    write("ok.fli", d);
    use_libraries("ok");
    open_font_libraries();
    EXPECT_NE(open_library_font("b", 300), nullptr);
}

}  // namespace
}  // namespace quorv
