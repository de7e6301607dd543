// Run-driver behaviours checked against the intended start-up and section
// order, beyond the cases of run_driver_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file.hpp"

#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "support/capture.hpp"

namespace quorv {
namespace {

class DriverAudit : public ::testing::Test {
protected:
    void SetUp() override { reset_driver_for_tests(); }
    void TearDown() override { reset_driver_for_tests(); }
};

// Fills the current pool block so that a string of `length` characters just
// fits before its limit.
void fill_pool_leaving_room_for(size_t length) {
    size_t room = static_cast<size_t>(pool_limit - pool_cursor);
    ASSERT_GT(room, length + 2);
    std::string filler(room - (length + 1) - 1, 'f');
    pool_string(filler.c_str());
    ASSERT_EQ(static_cast<size_t>(pool_limit - pool_cursor), length + 1);
}

// The section file name takes five bytes of the block's reserve behind the
// limit; the next string must then go into a new block, not further into
// the reserve and past the block's end.
TEST_F(DriverAudit, StringAfterSectionNameAtTheLimitStartsANewBlock) {
    const struct {
        const char* output;
        size_t text_length;
    } cases[] = {
        {"out.ps", 1},
        {"out", 1},
        {"out.ps", 300},   // longer than the whole reserve
    };
    for (const auto& c : cases) {
        reset_driver_for_tests();
        fill_pool_leaving_room_for(std::strlen(c.output));
        char* old_start = pool_start;
        settings.output_name = c.output;
        next_section_file_name();
        ASSERT_EQ(settings.output_name + std::strlen(c.output) + 1, pool_limit) << c.output;
        std::string text(c.text_length, 't');
        char* copy = pool_string(text.c_str());
        EXPECT_NE(pool_start, old_start) << c.output << " " << c.text_length;
        EXPECT_TRUE(copy < old_start || copy >= old_start + pool_block_size) << c.output << " " << c.text_length;
        EXPECT_EQ(std::string(copy), text);
        EXPECT_LE(pool_cursor, pool_limit);
    }
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

std::optional<int> run_words(const std::vector<std::string>& args) {
    static std::vector<std::vector<char>> storage;   // the words live for the run
    storage.clear();
    storage.emplace_back(std::vector<char>{'q', 'u', 'o', 'r', 'v', '\0'});
    for (const auto& a : args) {
        storage.emplace_back(a.begin(), a.end());
        storage.back().push_back('\0');
    }
    std::vector<char*> words;
    for (auto& w : storage) words.push_back(w.data());
    words.push_back(nullptr);
    return test::run_status([&] { run_converter(static_cast<int>(storage.size()), words.data()); });
}

std::vector<std::string> paper_names() {
    std::vector<std::string> names;
    for (PaperSize* p = paper_sizes; p != nullptr; p = p->next) names.push_back(p->name);
    return names;
}

// The file named by PRINTER is read after the command line, unless an
// option or configuration line suppressed it; -P reads its file at its
// place among the options.
TEST_F(DriverAudit, PrinterFilesInTheOrderOfTheOptionPasses) {
    test::TempDir dir;
    test::write_file(dir.file("config.ps"), "b 2\n@ c1 1in 1in\n");
    test::write_file(dir.file("envlp.cfg"), "b 3\n@ e1 2in 2in\n");
    test::write_file(dir.file("laser.cfg"), "b 4\n@ l1 3in 3in\n");
    ScopedEnv config("TEXCONFIG", dir.path().c_str());
    ScopedEnv printer("PRINTER", "envlp");
    struct Case {
        std::vector<std::string> args;
        int page_copies;
        std::vector<std::string> papers;
    };
    const Case cases[] = {
        {{}, 3, {"e1", "c1"}},
        {{"-o", "x.ps"}, 2, {"c1"}},
        {{"-f"}, 2, {"c1"}},
        {{"-f0"}, 2, {"c1"}},
        {{"-P", "laser"}, 4, {"l1", "c1"}},
        {{"-P", "laser", "-b", "5"}, 5, {"l1", "c1"}},
        {{"-b", "5", "-P", "laser"}, 4, {"l1", "c1"}},
        {{"-b", "5"}, 3, {"e1", "c1"}},   // the PRINTER file comes after the command line
    };
    for (const auto& c : cases) {
        reset_run_state();
        test::CapturedDiag diagnostics;
        auto args = c.args;
        args.push_back("-q");
        args.push_back(dir.file("nosuch"));   // stops the run once the passes are done
        EXPECT_EQ(run_words(args), 1) << args[0];
        EXPECT_NE(diagnostics.text().find("can't be opened"), std::string::npos) << args[0];
        EXPECT_EQ(settings.page_copies, c.page_copies) << args[0];
        EXPECT_EQ(paper_names(), c.papers) << args[0];
    }
    reset_run_state();
}

}  // namespace
}  // namespace quorv
