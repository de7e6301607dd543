// Layer output (src/LAYERS): the document being written, from the stream and
// its primitives to the frame, paper, header files and copied files; it may
// use dvi, config, base and platform.
//
// The output stream and its primitives: tokens with the separator rule,
// strings of characters, compact moves, characters and rules. Every byte of
// the document except copied files and fixed comment lines goes through here.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorv {

// The marker for "the printer's position is unknown".
constexpr int32_t unknown_position = -314159265;

struct OutputState {
    std::FILE* stream = nullptr;
    int output_column = 0;
    bool at_delimiter = true;
    // A string reaches at most 70 characters; the room behind them lets a
    // word of up to eight characters be copied in as one block.
    char pending_string[112];
    int pending_length = 0;
    int32_t printer_h = unknown_position;
    int32_t printer_v = unknown_position;
    int last_shift = 0;
    int current_ps_font = -1;
    int32_t last_rule_width = unknown_position;
    int32_t last_rule_height = unknown_position;
    // What the document has opened and not closed yet (bop without eop, bos
    // without eos, TeXDict begin without end), for a run that stops early.
    bool page_open = false;
    bool section_save_open = false;
    int open_dictionaries = 0;
    // A figure's frame (@beginspecial ... @setspecial, whose save only
    // @endspecial restores) and its %%BeginDocument comment.
    bool figure_open = false;
    bool figure_document_open = false;
};
extern OutputState out;

// The page interpreter's current position in pixels.
extern int32_t hh, vv;

void emit_token(const char* text);
void emit_char(int c);
void emit_number(int32_t n);
void emit_real(double x);
void emit_fixed2(double x);
void emit_newline();
void emit_text(const char* text);
void emit_raw_char(int c);
void emit_hex(const uint8_t* bytes, long n);
void string_char(int c);
void flush_string();
void sync_position();
void select_ps_font(int section_number);
void reset_printer_state();
// Sets character `code` of the section's font number `section_number` at hh,
// vv; the printer then stands `pixel_width` pixels to the right.
void draw_char(int32_t pixel_width, int code, int section_number);
void draw_rule(int32_t width, int32_t height);

// A character as a string holds it: itself, or escaped by a backslash
// (2 bytes) or as an octal code (4 bytes); the text padded to 4 bytes.
// Printable characters stand for themselves, but for the three the string
// syntax claims and '%', which some spoolers take for a comment.
struct StringCharForm {
    char text[4];
    int length;
};
constexpr std::array<StringCharForm, 256> make_string_char_forms() {
    std::array<StringCharForm, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 32 && c <= 126 && c != '%') {
            if (c == '(' || c == ')' || c == '\\') t[c] = {{'\\', static_cast<char>(c), 0, 0}, 2};
            else t[c] = {{static_cast<char>(c), 0, 0, 0}, 1};
        } else {
            t[c] = {{'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                     static_cast<char>('0' + (c & 7))},
                    4};
        }
    }
    return t;
}
inline constexpr std::array<StringCharForm, 256> string_char_forms = make_string_char_forms();

// Whether a byte stands for itself in a string (its form is one byte).
constexpr std::array<bool, 256> make_stands_for_itself() {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = string_char_forms[c].length == 1;
    return t;
}
inline constexpr std::array<bool, 256> stands_for_itself = make_stands_for_itself();

// draw_char when the printer stands where the character goes, in its font,
// and the pending string has room for it: the character joins the string.
inline void draw_char_in_place(int32_t pixel_width, int code, int section_number) {
    if (hh == out.printer_h && vv == out.printer_v && out.current_ps_font == section_number &&
        out.pending_length <= 66) {
        const StringCharForm& form = string_char_forms[code & 255];
        std::memcpy(out.pending_string + out.pending_length, form.text, 4);
        out.pending_length += form.length;
        out.printer_h = hh + pixel_width;
        return;
    }
    draw_char(pixel_width, code, section_number);
}

#if defined(__GLIBC__)
// The pending string written at w in the stream's buffer, on a new line
// when it does not fit on this one (chosen without a branch: where a string
// ends on its line follows no pattern); returns where the buffer goes on,
// with `column` after the string.
inline char* write_pending_string(char* w, int& column) {
    const int length = out.pending_length;
    const bool wraps = column + length > 69;
    *w = '\n';
    w += wraps;
    column = wraps ? 0 : column;
    *w++ = '(';
    std::memcpy(w, out.pending_string, 72);
    w += length;
    *w++ = ')';
    column += length + 2;
    return w;
}
// The stream's buffer and the line state after a shift written up to w
// with its letter at `column`: the string is shown.
inline void end_shift(std::FILE* f, char* w, int column) {
    f->_IO_write_ptr = w;
    out.output_column = column + 1;
    out.at_delimiter = false;
    out.pending_length = 0;
}
#endif

// The commonest move of all, a word space or a kern after a string on the
// printer's line ("(text)g", "(text)-42 b"), written straight into the
// stream's buffer; false (nothing done) when it is not that move or the
// buffer has no room. The same bytes and line state as sync_position's
// general path; the caller sets printer_h.
bool shift_after_string_by_amount(int64_t d);
inline bool shift_after_string(int64_t d) {
#if defined(__GLIBC__)
    std::FILE* f = out.stream;
    if (f->_IO_write_ptr == nullptr || f->_IO_write_end - f->_IO_write_ptr < 128) return false;
    const int64_t change = d - out.last_shift;
    const bool small = d >= -4 && d <= 4;
    if (!small && !(change >= -4 && change <= 4)) return shift_after_string_by_amount(d);
    // A shift letter: p-4..p+4 for a small move, else g-4..g+4 for one
    // close to the last shift, which it becomes.
    const char letter = static_cast<char>(small ? 'p' + d : 'g' + change);
    out.last_shift = small ? out.last_shift : static_cast<int32_t>(d);
    int column = out.output_column;
    char* w = write_pending_string(f->_IO_write_ptr, column);
    // After the string: a line end only when the letter does not fit.
    const bool full = column + 2 > 72;
    *w = '\n';
    w += full;
    column = full ? 0 : column;
    *w++ = letter;
    end_shift(f, w, column);
    return true;
#else
    (void)d;
    return false;
#endif
}

// What a run of characters of one font on one line keeps of the printer's
// state while its characters join the pending string in place: where the
// printer stands and how long the string is.
struct InPlaceState {
    int32_t printer_h;
    int pending;
};
inline InPlaceState in_place_state() { return {out.printer_h, out.pending_length}; }
inline void store_in_place_state(InPlaceState s) {
    out.printer_h = s.printer_h;
    out.pending_length = s.pending;
}
// Whether the printer is on the run's line, in its font.
inline bool in_place_possible(int section_number) {
    return vv == out.printer_v && out.current_ps_font == section_number;
}
// draw_char at hh for a run that keeps `s`: the state afterwards.
InPlaceState draw_char_of_run(int32_t pixel_width, int code, int section_number, InPlaceState s);

// Writes fixed text straight to the stream (comment lines); the column is
// the caller's to set.
void emit_raw_text(const char* text);

// The PostScript name of font number n (from 1) in a section: two letters
// Fa..Fz FA..FZ F0..F9, then Ga... up to Z9 (1302 fonts), then F1303, F1304,
// ... so that any number of fonts keeps valid names of its own.
constexpr int font_name_size = 12;
void font_letters(int n, char (&name)[font_name_size]);

// Points the primitives at a stream and resets the line state.
void attach_output(std::FILE* stream);

}  // namespace quorv
