// Header files: the ordered list of prologue and header files copied into the
// prolog, each charged against the printer memory budget, and the ordered
// name list that also holds the document's font names.
#pragma once

namespace quorv {

// One entry of an ordered list of unique names; the name is stored in the
// same allocation, behind the entry.
struct NameListEntry {
    NameListEntry* next;
    const char* font_name;   // the PostScript font a header belongs to, or null
    const char* name;
};

// Appends `name` to the list whose head is *list unless an entry with exactly
// that name is there; the entry takes the current header_font_name.
bool add_name(const char* name, NameListEntry** list);
// Returns the name at *cursor, sets header_font_name to its font and advances;
// null (and no change) at the end.
const char* next_name(NameListEntry** cursor);

extern NameListEntry* header_list;
// The font to which the header being added or sent belongs; null otherwise.
extern const char* header_font_name;
// Once on, headers are copied without procset comments (hyperlink merging).
extern bool suppress_procset_comments;

// Adds a header file once; returns false when it was already listed.
bool add_header(const char* name);
// Charges the printer memory a header needs against swmem and fontmem.
void charge_header_memory(const char* name);
// Copies every header, in list order, into the prolog.
void send_headers();

// Forgets the list and the accounting state (used by tests).
void reset_headers();

// When the memory of the listed headers starts being charged: set to
// charge_all by the run driver just before it adds the main prologue.
enum class HeaderAccounting { collecting, charge_all, charge_each };
extern HeaderAccounting header_accounting_state;

// Optional prologues that the prescan found necessary; the run driver adds
// them after the prescan.
struct PrologueNeeds {
    bool needs_figure_fonts_header = false;    // finclude.pro
    bool needs_resident_fonts_header = false;  // texps.pro
    bool needs_special_header = false;         // special.pro
    bool needs_color_header = false;           // color.pro
};
extern PrologueNeeds prologue_needs;

}  // namespace quorv
