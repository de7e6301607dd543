// Header files: the ordered list of prologue and header files to send.
#pragma once

namespace quorv {

// Adds a header file once; returns false when it was already listed.
bool add_header(const char* name);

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
