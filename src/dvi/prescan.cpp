// Placeholder until the prescan lands.
#include "dvi/prescan.hpp"

namespace quorv {
void check_preamble() {}
void run_prescan() {}
void page_list_prescan() {}
}  // namespace quorv
