// Writing one section: its fonts, the setup and its pages.
#pragma once

namespace quorv {

struct Section;
void emit_section(Section* section, int copies);

}  // namespace quorv
