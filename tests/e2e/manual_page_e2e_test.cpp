// The manual page: it renders without a warning, and it describes every
// option of the usage text and every environment variable the program reads.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "support/capture.hpp"
#include "support/ghostscript.hpp"

namespace quorv {
namespace {

// Checks the manual source in two ways: groff formats it, and plain text searches compare it with
// the program. The second test cuts the page into sections, runs the built binary for its usage
// text and looks up each option letter found there. The special options, variables and exit codes
// come from lists in the test, so those lists must be kept up by hand.
const std::string manual_file = QUORV_SOURCE_DIR "/doc/quorv.1";

// The result starts at the newline before the heading and stops short of the newline before the
// next one, so a section's last line has no line end and a search ending in "\n" cannot match it.
// An absent title gives "".
std::string section_of(const std::string& page, const std::string& title) {
    size_t start = page.find("\n.SH " + title + "\n");
    if (start == std::string::npos) return "";
    size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(ManualPage, RendersWithoutWarnings) {
    std::string output;
    if (test::run_command("command -v groff >/dev/null 2>&1", &output) != 0) GTEST_SKIP() << "groff not installed";
    // -z drops the formatted page and 2>&1 captures the messages, so a warning that leaves the
    // status at 0 still fails the empty-output check.
    int status = test::run_command("groff -man -ww -z " + test::shell_quoted(manual_file) + " 2>&1", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}

TEST(ManualPage, DescribesEveryOptionAndVariable) {
    const std::string page = test::read_file(manual_file);
    ASSERT_FALSE(page.empty());
    for (const char* title : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS",
                              "EXAMPLES"})
        EXPECT_NE(section_of(page, title), "") << title;
    const std::string options = section_of(page, "OPTIONS");
    // A .B entry must fill its line, so "\-p" is not satisfied by "\-pp"; a .BI entry needs a
    // space before its argument.
    auto has_option = [&](const std::string& word) {
        return options.find("\n.B " + word + "\n") != std::string::npos ||
               options.find("\n.BI " + word + " ") != std::string::npos;
    };

    // The letters of the usage text the program prints: two columns, the
    // letter first in each, then its argument kind or '*'.
    std::string usage;
    ASSERT_EQ(test::run_command(test::shell_quoted(QUORV_BINARY) + " --help 2>/dev/null", &usage), 0);
    std::istringstream lines(usage);
    std::string line;
    int letters = 0;
    while (std::getline(lines, line)) {
        for (size_t column : {size_t{1}, size_t{36}}) {
            if (line.size() < column + 2 || !std::isalpha(static_cast<unsigned char>(line[column])) ||
                (line[column + 1] != ' ' && line[column + 1] != '*'))
                continue;
            if (line.compare(column, 6, "Usage:") == 0) continue;
            ++letters;
            EXPECT_TRUE(has_option(std::string("\\-") + line[column])) << "-" << line[column];
        }
    }
    // A fixed total catches a changed layout in which the scan finds too few letters and would
    // otherwise pass unchecked.
    EXPECT_EQ(letters, 41);   // 21 in the left column, 20 in the right
    // The scan skips these because they are longer than one letter or not letters.
    for (const char* word : {"\\-mode", "\\-pp", "\\-pj", "\\-?", "\\-\\-", "\\-\\-help", "\\-\\-version"})
        EXPECT_TRUE(has_option(word)) << word;

    const std::string environment = section_of(page, "ENVIRONMENT");
    for (const char* variable : {"TEXFONTS", "TEXPKS", "TEXPACKED", "PKFONTS", "VFFONTS", "TEXINPUTS", "TEXPICTS",
                                 "QUORVHEADERS", "TEXCONFIG", "VRENKDIR", "PRINTER", "GLYFEN", "HOME",
                                 "SOURCE_DATE_EPOCH"})
        EXPECT_NE(environment.find("\n.B " + std::string(variable) + "\n"), std::string::npos) << variable;
    const std::string status = section_of(page, "EXIT STATUS");
    for (const char* code : {"0", "1", "8"})
        EXPECT_NE(status.find("\n.B " + std::string(code) + "\n"), std::string::npos) << code;
}

// The text of one option's entry, from its tag to the next.
std::string option_entry(const std::string& page, const std::string& tag) {
    size_t start = page.find("\n.B " + tag + "\n");
    if (start == std::string::npos) return "";
    size_t end = page.find("\n.TP", start + 1);
    return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// -R lists everything secure mode closes; -i says how the section files
// are numbered, with and without an extension to the output name.
TEST(ManualPage, SecureModeAndSectionFilesAreSpelledOut) {
    const std::string page = test::read_file(manual_file);
    const std::string secure = option_entry(page, "\\-R");
    for (const char* closed : {"no output pipe", ".B E", "backquote", "figure converter", "decompressor",
                               "Missing fonts are not made", "GLYFEN", "missfont.log", "\\-pj", "relative names",
                               ".B .."})
        EXPECT_NE(secure.find(closed), std::string::npos) << closed << "\n" << secure;
    const std::string sections = option_entry(page, "\\-i");
    for (const char* name : {"out.001", "sect001", "sect002"})
        EXPECT_NE(sections.find(name), std::string::npos) << name << "\n" << sections;
}

}  // namespace
}  // namespace quorv
