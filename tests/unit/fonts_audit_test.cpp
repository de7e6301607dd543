// Font-code checks found by reading the font loaders against what they must
// do: each case shows one behaviour that once went wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_state.hpp"
#include "fonts/pk_font.hpp"
#include "support/capture.hpp"
#include "support/pk_builder.hpp"

namespace quorv {
namespace {

// PK files served from memory at the wanted resolution only.
struct MemoryPk {
    static inline std::deque<std::string> files;
    static std::FILE* none(const char*, int) { return nullptr; }
    static std::FILE* search(const char*, const char*, const char*, const char*, int) {
        if (files.empty()) return nullptr;
        std::string& b = files.back();
        return fmemopen(b.data(), b.size(), "rb");
    }
    static void generate(const char*, int, int) {}
    static int close(std::FILE* f) { return std::fclose(f); }
};

class PkAudit : public ::testing::Test {
protected:
    void SetUp() override {
        settings = Settings{};
        settings.last_resort_sizes = {32000};
        dvi_state = DviState{};
        dvi_state.fix_factor = 1.0 / 16;
        dvi_state.pixel_factor = 300.0 / 72.27 / 65536;
        paths.pkpath = "pkdir";
        reset_pk_state();
        MemoryPk::files.clear();
        saved = pk_sources;
        pk_sources = {MemoryPk::none, MemoryPk::search, MemoryPk::generate, MemoryPk::close};
        font = std::make_unique<FontDescriptor>();
        font->name = "cmr10";
        font->dpi = font->loaded_dpi = 300;
        font->scaled_size = font->design_size = 10 << 16;
    }
    void TearDown() override {
        pk_sources = saved;
        paths.pkpath = nullptr;
        settings = Settings{};
    }
    std::optional<int> load(const std::string& bytes) {
        MemoryPk::files.push_back(bytes);
        return test::run_status([&] { load_pk(font.get()); });
    }

    std::unique_ptr<FontDescriptor> font;
    PkSources saved{};
};

// The four-byte special length is signed; a negative one skips nothing, as
// for the specials of a DVI file, and the file goes on after it.
TEST_F(PkAudit, NegativeFourByteSpecialLengthSkipsNothing) {
    test::PkFile file;
    file.before_glyphs = std::string("\xF3\xFF\xFF\xFF\xF0", 5) + std::string("\xF3\x80\x00\x00\x00", 5);
    file.glyphs = {test::PkGlyph(65, {"##", "##"})};
    test::CapturedDiag diag_text;
    ASSERT_EQ(load(test::build_pk(file)), std::nullopt) << diag_text.text();
    EXPECT_NE(font->chars[65].packed, nullptr);
    EXPECT_EQ(font->char_limit, 66);
}

}  // namespace
}  // namespace quorv
