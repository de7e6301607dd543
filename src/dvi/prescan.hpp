// The prescan: preamble, page selection, and the hand-over to section planning.
#pragma once

namespace quorv {

void check_preamble();
void run_prescan();
void page_list_prescan();

}  // namespace quorv
