// The output stream and its primitives: tokens with the separator rule,
// strings of characters, compact moves, characters and rules. Every byte of
// the document except copied files and fixed comment lines goes through here.
#pragma once
#include <cstdint>
#include <cstdio>

namespace quorv {

struct CharDescriptor;

// The marker for "the printer's position is unknown".
constexpr int32_t unknown_position = -314159265;

struct OutputState {
    std::FILE* stream = nullptr;
    int output_column = 0;
    bool at_delimiter = true;
    char pending_string[80];         // a string reaches at most 70 characters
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
void draw_char(const CharDescriptor& ch, int code, int section_number);
void draw_rule(int32_t width, int32_t height);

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
