// The entry of partial Type 1 download: finds the font file, takes it apart
// in its form and hands the private part to the glyph selection and the
// output. Everything is written into memory first: a font that turns out
// not to be understood is then sent whole, with nothing of it written twice.
#include "type1/t1part.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "type1/type1_font.hpp"

namespace quorv {

// download_font_subset copies this array on entry, so codes must be marked before the call.
uint8_t used_codes[256];

namespace t1 {

// The one font state shared by reading, cutting and writing. It holds a single font at a time, so
// downloads cannot overlap.
FontState font;

namespace {

struct Refused {
    std::string reason;
};

}  // namespace

// A banner, like the program's own: not under -q.
void banner() {
    if (!settings.quiet) note("This is QUORV, t1part module \n");
}

void note(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof text) {
        font.messages.append(text, static_cast<std::size_t>(n));
        return;
    }
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(longer.data(), longer.size(), format, args);
    va_end(args);
    longer.pop_back();
    font.messages += longer;
}

void refuse(const std::string& reason) { throw Refused{reason}; }

const char* reason_text(int code) {
    switch (code) {
    case -1: return " First number not found ";
    case -2: return " Second number not found ";
    case -3: return " First token not found ";
    case -4: return " Second token not found ";
    case -5: return " End of stack ";
    default: return " ";
    }
}

namespace {

void reset_font(const char* font_file) {
    font.font_file = font_file;
    font.text.clear();
    font.messages.clear();
    font.file = Type1File{};
    font.len_iv = 4;
    font.priv.clear();
    font.segments.clear();
    font.records.clear();
    font.charstrings_record = -1;
    font.glyph_segment.clear();
    font.subr_runs.clear();
    reset_subset_state();
    std::memcpy(font.caller_codes, used_codes, sizeof font.caller_codes);
}

}  // namespace

}  // namespace t1

using namespace t1;

void t1part_begin_section() {}

// Dropping the base vector makes the next download load ad.enc again.
void t1part_end_section() {
    base_vector.clear();
    base_loaded = false;
}

void reset_t1part() {
    t1part_end_section();
    reset_font("");
    font.priv = {};
    font.segments = {};
    font.records = {};
    font.text = {};
}

// Each line of the notes is a message of its own, through the reporter, so
// that it carries the program's name like every other.
void print_notes(const std::string& notes) {
    for (size_t start = 0; start < notes.size();) {
        size_t end = notes.find('\n', start);
        if (end == std::string::npos) end = notes.size();
        size_t first = notes.find_first_not_of(' ', start);
        size_t last = notes.find_last_not_of(' ', end == start ? start : end - 1);
        if (first < end && last != std::string::npos && last >= first)
            report_error(notes.substr(first, last + 1 - first).c_str());
        start = end + 1;
    }
}

SubsetResult reduce_font(std::string& text, const char* font_file, const char* vector_file, std::string& why,
                         std::string& notes) {
    reset_font(font_file);
    font.vector_file = vector_file;
    SubsetResult result = SubsetResult::written;
    try {
        if (!base_loaded) {
            if (debugging(D_T1_ENCODING)) note(" Base vector <%s>.", "ad.enc");
            if (!load_base_vector("ad.enc")) refuse("the standard encoding (ad.enc) cannot be read");
            base_loaded = true;
        }
        std::FILE* f = search(paths.header, font_file, "rb");
        if (f == nullptr) {
            banner();
            note("%s: %s\n", font_file, std::strerror(errno));
            result = SubsetResult::not_found;
        } else {
            const char* reason = nullptr;
            bool ok = read_type1_file(f, font.file, true, &reason);
            close_file(f);
            if (!ok) refuse(reason);
            parse_encoding();
            choose_glyph_names();
            font.priv.swap(font.file.plain);
            select_segments();
            write_reduced_font();
            text.swap(font.text);
        }
    } catch (const Refused& r) {
        why = r.reason;
        result = SubsetResult::refused;
    }
    // What the download printed: shown when the font is reduced; when it is
    // sent whole, only the warning is, unless the traces were asked for.
    notes.clear();
    if (result != SubsetResult::refused || debugging(D_T1_CHARSTRINGS | D_T1_ENCODING)) notes.swap(font.messages);
    font.messages.clear();
    reset_subset_state();
    font.segments.clear();
    font.records.clear();
    font.glyph_segment.clear();
    font.subr_runs.clear();
    font.priv.clear();
    font.file = Type1File{};
    for (EncodingEntry& e : base_vector) e.used = false;
    return result;
}

void warn_sent_whole(const char* font_file, const std::string& why) {
    report_error(format_error("Font %s cannot be reduced (%s); it is sent whole", font_file, why.c_str()));
}

int download_font_subset(std::FILE* out, const char* font_file, const char* vector_file) {
    std::string text, why, notes;
    SubsetResult result = reduce_font(text, font_file, vector_file, why, notes);
    print_notes(notes);
    switch (result) {
    case SubsetResult::written: std::fwrite(text.data(), 1, text.size(), out); return 1;
    case SubsetResult::refused: warn_sent_whole(font_file, why); return 0;
    case SubsetResult::not_found: break;
    }
    return -1;
}

bool whole_font_as_text(std::string& text, const char* font_file) {
    std::FILE* f = search(paths.header, font_file, "rb");
    if (f == nullptr) return false;
    Type1File file;
    const char* reason = nullptr;
    bool ok = read_type1_file(f, file, false, &reason);
    close_file(f);
    if (!ok || file.form == FontForm::pfa) return false;
    text.reserve(file.cleartext.size() + 2 * file.cipher.size() + file.cipher.size() / 32 + 2 + file.trailer.size());
    text = file.cleartext;
    HexLines hex{text};
    for (uint8_t b : file.cipher) hex.put(b);
    hex.finish();
    text += file.trailer;
    return true;
}

}  // namespace quorv
