// The state of one partial Type 1 download, shared by its reader, the glyph
// selection and the output: the font file taken apart, the decrypted
// private part cut into segments, the keyword records and the encoding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "type1/type1_file.hpp"

namespace quorv::t1 {

// One piece of the decrypted private part; it ends where the next begins.
struct FontSegment {
    int32_t start = 0;        // offset in the private part
    int32_t data_offset = 0;  // from start to the byte before the binary data
    int32_t data_length = 0;  // length of that data
    int8_t keep = 0;          // 0 drop, 2 keep
    int32_t number = -1;      // Subrs: its number; CharStrings: the code it was kept for (-2 .notdef)
    int32_t name_length = 0;  // CharStrings: length of the name at start (with its slash)
};
enum : int8_t { seg_drop = 0, seg_keep = 2 };

enum KeywordKind { kw_leniv = 0, kw_subrs = 1, kw_charstrings = 2 };

// One occurrence of /lenIV, /Subrs or /CharStrings.
struct SectionRecord {
    int32_t count_position = 0, count_width = 0;  // the digits after the keyword
    int kind = 0;
    int first_segment = 0;
    int32_t declared_count = 0;
    int32_t kept_count = 0;
    int32_t end_segment = 0;  // one past its last entry
    bool all_kept = false;    // Subrs: a call whose number is not known keeps them all
};

struct EncodingEntry {
    std::string name;  // with its leading slash
    int code = -1;     // -1: added from a reencoding vector
    bool used = false;
    // Of an entry of the font's own encoding: where "dup CODE /NAME put"
    // stands in the cleartext.
    std::size_t start = 0, end = 0;
};
using EncodingList = std::vector<EncodingEntry>;

enum class EncodingKind { unknown, standard, iso_latin1, own, afm };

struct RangeCopy {
    int source = 0, count = 0, destination = 0;
};

// A value of the charstring operand stack; a value that the tracing cannot
// know (the result of an othersubr, a division) is not `known`.
struct StackValue {
    int32_t value = 0;
    bool known = true;
};

// What a subroutine run from empty stacks leaves behind: such a run is
// always the same, so it is done once.
struct SubrRun {
    bool done = false, running = false, ended = false;
    std::vector<StackValue> stack, results;
};

struct FontState {
    std::string font_file;  // as given, for messages
    std::string text;       // the reduced font as it will be written
    std::string messages;   // printed when the download succeeds
    Type1File file;

    std::vector<uint8_t> priv;  // the decrypted private part
    std::vector<FontSegment> segments;
    std::vector<SectionRecord> records;
    int len_iv = 4;  // -1: charstrings are not encrypted
    int charstrings_record = -1;
    std::unordered_map<std::string_view, int> glyph_segment;  // CharStrings name -> segment
    std::vector<std::vector<SubrRun>> subr_runs;               // per record, per entry

    EncodingKind kind = EncodingKind::unknown;
    EncodingList font_encoding, afm_list, chosen;
    int vector_handled = 0;  // names a reencoding vector marked
    std::vector<RangeCopy> ranges;
    const char* vector_file = nullptr;
    uint8_t caller_codes[256] = {};
    std::string last_name;  // of the last glyph looked at, for messages
    int64_t work_done = 0;  // charstring bytes interpreted
};
extern FontState font;

// Per section: the standard encoding names of "ad.enc".
extern EncodingList base_vector;
extern bool base_loaded;

// --- t1part.cpp: messages and refusal ---
// Prints the banner that heads the module's file errors.
void banner();
// A message of the download, shown when it succeeds (with debugging also
// when it does not).
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Gives up the reduction: the font is sent whole, with one warning that
// gives `reason`.
[[noreturn]] void refuse(const std::string& reason);
// The texts of the failure codes -1 to -5.
const char* reason_text(int code);

// --- glyph_subset.cpp ---
// Reads the encoding of the cleartext.
void parse_encoding();
void choose_glyph_names();
void select_segments();
// Reads a vector file: base mode fills base_vector; reencode mode marks
// `list`. False on failure.
bool load_base_vector(const char* file);
// Resets the per-font encoding state.
void reset_subset_state();

// --- private_scan.cpp: the private part's tokenizers and the cutting ---
// Cuts the private part into segments.
void cut_private_part();
// The name of a CharStrings segment (with its slash).
inline std::string_view segment_name(const FontSegment& s) {
    return {reinterpret_cast<const char*>(font.priv.data()) + s.start, static_cast<std::size_t>(s.name_length)};
}
inline int32_t segment_end(int i) {
    return i + 1 < static_cast<int>(font.segments.size()) ? font.segments[static_cast<std::size_t>(i) + 1].start
                                                          : static_cast<int32_t>(font.priv.size());
}

// --- charstring.cpp ---
// Traces a glyph program (segment `seg`) against the Subrs of record
// `subrs_record` (or -1 when the font has none): keeps every subroutine it
// reaches and the components of an accented character.
void trace_glyph(int seg, int subrs_record);
// Traces a subroutine that is kept whatever the glyphs call.
void trace_subr(int subrs_record, int segment);

// --- subset_output.cpp ---
// Writes the reduced font into font.text.
void write_reduced_font();

}  // namespace quorv::t1
