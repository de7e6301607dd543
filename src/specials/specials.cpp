// Placeholder until specials land: their bytes are consumed, nothing is written.
#include "specials/specials.hpp"

#include "base/messages.hpp"
#include "dvi/dvi_input.hpp"

namespace quorv {
void prescan_special(int32_t length, bool) { skip_bytes(length); }
void dospecial(int32_t length) { skip_bytes(length); }
void emit_collected_literals() {}

namespace {
int special_error_budget = 20;
}

void special_error(const char* message) {
    if (special_error_budget > 0) {
        --special_error_budget;
        report_error(message);
    } else if (special_error_budget == 0) {
        --special_error_budget;
        report_error("more errors in special, being ignored . . .");
    }
}
}  // namespace quorv
