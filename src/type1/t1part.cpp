// The entry of partial Type 1 download: finds the font file, reads it in its
// form and hands the private part to the glyph selection and the output.
#include "type1/t1part.hpp"

#include <cerrno>
#include <cstring>

#include "base/messages.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "type1/type1_font.hpp"
#include "type1/type1_reader.hpp"

namespace quorv {

uint8_t used_codes[256];

namespace t1 {

FontState font;

// The module names itself before its first message of a font (not under -q).
void banner() { report_note("This is QUORV, t1part module"); }

void structural_error() {
    close_open_line();
    report_error(format_error("! Bad Type 1 font %s", font.font_file.c_str()));
    end_run(1);  // not reached: the message is fatal
}

const char* reason_text(int code) {
    switch (code) {
    case -1: return " First number not found ";
    case -2: return " Second number not found ";
    case -3: return " First token not found ";
    case -4: return " Second token not found ";
    case -5: return " End of stack ";
    case -6: return " Number of char not found ";
    case -7: return " Name of char not found ";
    default: return " ";
    }
}

}  // namespace t1

using namespace t1;

void t1part_begin_section() {}

void t1part_end_section() {
    base_vector.clear();
    base_loaded = false;
}

void reset_t1part() {
    t1part_end_section();
    font.out = nullptr;
    font.priv = {};
    font.segments = {};
    font.records = {};
    reset_subset_state();
}

int download_font_subset(std::FILE* out, const char* font_file, const char* vector_file) {
    font.out = out;
    font.line_open = false;
    font.font_file = font_file;
    font.len_iv = 4;
    font.priv.clear();
    font.segments.clear();
    font.records.clear();
    reset_subset_state();
    std::memcpy(font.caller_codes, used_codes, sizeof font.caller_codes);
    if (!base_loaded) {
        if (debugging(D_T1_ENCODING)) debug_print(" Base vector <%s>.", "ad.enc");
        if (!load_base_vector("ad.enc")) structural_error();
        base_loaded = true;
    }
    font.vector_file = vector_file;

    // The form, from the name.
    static const struct {
        const char* extension;
        FontForm form;
    } forms[] = {{".pfa", FontForm::pfa}, {".pfb", FontForm::pfb}, {".PFA", FontForm::pfa}, {".PFB", FontForm::pfb}};
    bool known = false;
    for (const auto& f : forms)
        if (std::strstr(font_file, f.extension) != nullptr) {
            font.form = f.form;
            known = true;
            break;
        }
    if (!known) {
        banner();
        report_error(format_error("Error: %s has neither PFA nor PFB extension", font_file));
        return -1;
    }
    std::FILE* f = search(paths.header, font_file, font.form == FontForm::pfa ? "r" : "rb");
    if (f == nullptr) {
        banner();
        report_error(format_error("%s: %s", font_file, std::strerror(errno)));
        return -1;
    }
    struct Closer {
        std::FILE* f;
        ~Closer() { close_file(f); }
    } closer{f};
    bool ok = font.form == FontForm::pfa ? read_pfa(f) : read_pfb(f);
    if (!ok) {
        // Output already written stays; the caller's closing starts a line.
        close_open_line();
        banner();
        report_error(format_error("Error: %s is not a valid %s file", font_file,
                                  font.form == FontForm::pfa ? "PFA" : "PFB"));
        return -1;
    }
    reset_subset_state();
    font.segments.clear();
    font.records.clear();
    for (EncodingEntry& e : base_vector) e.used = false;
    return 1;
}

}  // namespace quorv
