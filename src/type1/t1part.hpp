// Layer type1 (src/LAYERS): partial download of Type 1 fonts; it may use
// output, dvi, config, base and platform.
//
// Partial download of Type 1 fonts: only the glyphs and subroutines that the
// document uses are sent. A font that cannot be reduced is sent whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace quorv {

// 1 where the document uses the code in the font being downloaded; the caller
// fills it before each download_font_subset.
extern uint8_t used_codes[256];

// Per-section state: called before the first font download of a section and
// after its last.
void t1part_begin_section();
void t1part_end_section();

enum class SubsetResult { written, refused, not_found };

// Reduces a font to the glyphs of `used_codes` into `text` (hexadecimal
// eexec form). `vector_file` is the reencoding vector the printer will use,
// or null. `refused`: the font cannot be reduced and must be sent whole;
// `why` says why. `not_found`: the file is not there. `notes`: what the
// reduction has to say (warnings, traces, the reason a file is missing),
// for print_notes once the font's progress note is out.
SubsetResult reduce_font(std::string& text, const char* font_file, const char* vector_file, std::string& why,
                         std::string& notes);
void print_notes(const std::string& notes);

// The one warning of a font sent whole because it cannot be reduced.
void warn_sent_whole(const char* font_file, const std::string& why);

// The same onto a stream: 1 when the reduced font was written, 0 when it
// must be sent whole (the warning printed, nothing written), -1 when the
// file is not there.
int download_font_subset(std::FILE* out, const char* font_file, const char* vector_file);

// The whole font as PFA text into `text`, for a font file in PFB or binary
// form; false for a font that is hexadecimal text already, or not a Type 1
// font at all (it is copied as it is).
bool whole_font_as_text(std::string& text, const char* font_file);

// Forgets everything kept between downloads (a fresh run in the same process).
void reset_t1part();

}  // namespace quorv
