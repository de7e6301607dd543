// The state of one partial Type 1 download, shared by its reader, the glyph
// selection and the output: the decrypted private part cut into segments,
// the keyword records, the encoding lists and the held cleartext lines.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace quorv::t1 {

// One piece of the decrypted private part; it ends where the next begins.
struct FontSegment {
    int32_t start = 0;        // offset in the private part
    int32_t data_offset = 0;  // from start to the byte before the binary data
    int32_t data_length = 0;  // length of that data
    int8_t keep = 0;          // 0 drop, 2 keep, -2 accent components pending
    int32_t number = -1;      // Subrs: its number; CharStrings: the code found (-2 .notdef)
    int32_t name_length = 0;  // CharStrings: length of the name at start (with its slash)
};
enum : int8_t { seg_drop = 0, seg_keep = 2, seg_seac_pending = -2 };

enum KeywordKind { kw_leniv = 0, kw_subrs = 1, kw_charstrings = 2 };

// One occurrence of /lenIV, /Subrs or /CharStrings.
struct SectionRecord {
    int32_t count_position = 0, count_width = 0;  // the digits after the keyword
    int kind = 0;
    int first_segment = 0;
    int32_t declared_count = 0;
    int32_t kept_count = 0;
    int32_t end_segment = 0;  // one past its last entry
};

struct EncodingEntry {
    std::string name;  // with its leading slash
    int code = -1;     // -1: added from a reencoding vector
    bool used = false;
};
using EncodingList = std::vector<EncodingEntry>;

enum class EncodingKind { unknown, standard, own, afm };

struct RangeCopy {
    int source = 0, count = 0, destination = 0;
};

// A cleartext line kept back while the font's own encoding is replaced:
// mark >= 0 is the code of a "dup" line (never written), -1 another line of
// the encoding, -2 its end, -3 a later line.
struct HeldLine {
    int mark;
    std::string text;
};

enum class FontForm { pfa, pfb };

struct FontState {
    std::FILE* out = nullptr;
    bool line_open = false;  // the last text written did not end its line
    std::string font_file;  // as given, for messages
    FontForm form = FontForm::pfa;

    // The decrypted private part; its capacity is kept for the next font.
    std::vector<uint8_t> priv;
    uint16_t key = 0;  // running eexec key of the reading

    std::vector<FontSegment> segments;
    std::vector<SectionRecord> records;
    int len_iv = 4;  // -1: charstrings are not encrypted

    EncodingKind kind = EncodingKind::unknown;
    bool parse_active = true;
    bool holding = false;   // the encoding lines are being replaced
    bool parse_ended = false;
    EncodingList font_encoding, afm_list, work;
    EncodingList chosen;  // the list the glyph names come from
    int vector_handled = 0;  // names a reencoding vector marked
    std::vector<RangeCopy> ranges;
    std::vector<HeldLine> held;
    int wanted_count = 0;
    const char* vector_file = nullptr;
    uint8_t caller_codes[256] = {};
    bool code_kept[256] = {};  // codes whose glyph is in the reduced font
    bool second_pass = false;
    std::string last_name;  // of the last CharStrings entry, for messages
    int64_t work_done = 0;  // charstring bytes interpreted
};
extern FontState font;

// Per section: the standard encoding names of "ad.enc".
extern EncodingList base_vector;
extern bool base_loaded;

// --- t1part.cpp: messages and the end of the run ---
// Prints the banner that heads the module's file errors.
void banner();
// Ends the run after a structural error whose text has been printed.
[[noreturn]] void structural_error();
// The texts of the failure codes -1 to -7.
const char* reason_text(int code);

// --- glyph_subset.cpp ---
// The mark of a cleartext line that is written as it is (unless the
// encoding is being replaced, when it is held as a later line).
constexpr int not_held = -100;
// Offers a cleartext line to the encoding parse; returns its mark.
int parse_encoding_line(const char* line, std::size_t length);
void choose_glyph_names();
void select_segments();
// Reads a vector file: base mode fills base_vector; reencode mode marks
// `list`. False on failure.
bool load_base_vector(const char* file);
bool load_vector_reencode(const char* file, EncodingList& list);
// Resets the per-font encoding state.
void reset_subset_state();

// --- private_scan.cpp: the private part's tokenizers and the cutting ---
// Cuts the private part into segments; calls `on_charstring` for each
// CharStrings entry after its segment has been made.
void cut_private_part(void (*on_charstring)(int segment));
// The name of a CharStrings segment (with its slash).
inline std::string_view segment_name(const FontSegment& s) {
    return {reinterpret_cast<const char*>(font.priv.data()) + s.start, static_cast<std::size_t>(s.name_length)};
}
inline int32_t segment_end(int i) {
    return i + 1 < static_cast<int>(font.segments.size()) ? font.segments[static_cast<std::size_t>(i) + 1].start
                                                          : static_cast<int32_t>(font.priv.size());
}

// --- charstring.cpp ---
// Interprets a glyph program (segment `seg`) against the Subrs of record
// `subrs_record` (or -1 when the font has none); 0 on success, else a
// failure code. `first_pass` lets missing accent components be found later.
int interpret_glyph(int seg, int subrs_record, bool first_pass);
// The CharStrings segment with this name among those read so far, or -1.
int find_charstring(std::string_view name);

// --- subset_output.cpp ---
// A cleartext line: written, or held while the encoding is replaced.
void cleartext_line(const char* line, std::size_t length, int mark);
// Writes the held lines and the reduced private part; releases the buffer.
void write_private_part();
void write_text(const char* text, std::size_t length);
// Ends a line that the font's text left open, so that what follows in the
// document starts a line of its own.
void close_open_line();

}  // namespace quorv::t1
