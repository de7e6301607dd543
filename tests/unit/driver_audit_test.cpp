// Run-driver behaviours checked against the intended start-up and section
// order, beyond the cases of run_driver_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/messages.hpp"
#include "driver/run.hpp"
#include "driver/settings.hpp"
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

}  // namespace
}  // namespace quorv
