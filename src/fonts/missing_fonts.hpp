// What of the document's fonts the run could not print as asked: bitmap
// fonts that were not found (their characters are left blank), fonts scaled
// from another size, and fonts set with the metrics of cmr10. Each is told
// when it happens; the end of the run sums them up in one line.
#pragma once
#include <cstdint>
#include <string>

#include "fonts/font_records.hpp"

namespace quorv {

// A bitmap font of which no PK data were found.
void note_missing_font(const FontDescriptor* font);
// A bitmap font loaded at another resolution (loaded_dpi) and scaled.
void note_scaled_font(const FontDescriptor* font);
// A font whose own TFM file is missing, set with the widths of cmr10.
void note_standin_metrics(const FontDescriptor* font);
// A character the pages print without a bitmap: when its font is missing,
// the summary counts it, once per font and code.
void note_blank_character(const FontDescriptor* font, int code);

// The summary ("3 fonts were missing, 412 characters left blank: cmbx12 at
// 720 dpi, ..."), or empty when every font was found as asked.
std::string missing_fonts_summary();
// Reports the summary, when there is one, as a warning.
void report_missing_fonts();

// Forgets every font noted (tests).
void reset_missing_fonts();

}  // namespace quorv
