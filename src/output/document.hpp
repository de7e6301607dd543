// The document frame: opening the output, the DSC header, the converter's own
// comments, the prolog, the setup and the trailer.
#pragma once

namespace quorv {

struct Section;
struct NameListEntry;

// What the run driver tells the frame about the run, for the header comments.
struct DocumentSource {
    int argc = 0;                   // the argument words, the program name first
    char** argv = nullptr;
    const char* dvi_name = "";      // as given, with ".dvi"; empty when none
    // The banner line; %%Creator shows it from its third word on.
    const char* banner = "This is quorv " QUORV_VERSION "\n";
};
extern DocumentSource document_source;

// Set when the output is a pipe into a command.
extern bool output_is_pipe;
// The EPSF bounding box "llx lly urx ury" of the first section, or null;
// the document is an EPSF file when it is set.
extern const char* epsf_box_text;
// Computes the EPSF box of a section; null until bounding-box computation is
// wired in (then EPSF files cannot be made).
extern const char* (*epsf_box_for_section)(const Section* first_section);
// The setup of the current document has been written.
extern bool setup_done;
// The PostScript font names that the document uses, in order.
extern NameListEntry* document_fonts;

// Opens settings.output_name: standard output when empty, a command for '!'
// or '|', else a file.
void open_output();
// True from the moment the output is open until end_document() closed it.
bool document_is_open();
// The file being written now (its temporary name while a named output is
// not complete), for a program that appends to it; the output name when
// the output is written in place.
const char* output_file_name();
// Removes the temporary file of an output that was never finished (a run
// that ended without end_document).
void discard_unfinished_output();
void begin_document(const Section* first_section = nullptr);
void write_setup();
// Writes the closing lines and closes the output; does nothing when no
// document is open, so a fatal error can always call it.
void end_document();
void write_document_fonts();
// The chosen paper's code: header lines ('!' lines) when `header_lines`,
// else the setup lines.
void write_paper_code(bool header_lines);

// Forgets the document state (used by tests).
void reset_document();

}  // namespace quorv
