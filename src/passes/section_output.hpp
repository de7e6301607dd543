// Writing one section: its fonts, the setup and its pages.
#pragma once

namespace quorv {

struct Section;
// Writes the section `copies` times; its fonts are downloaded once.
void emit_section(Section* section, int copies);
// The start and the end of a page in the output; called by render_page.
void begin_page();
void end_page();

}  // namespace quorv
