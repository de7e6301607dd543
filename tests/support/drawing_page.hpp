// A one-page PostScript document around a page body that the drawing
// specials wrote: tex.pro, the drawing procedures and a plain figure frame
// (the unit is a PostScript point, y upward, origin at the current point),
// so that what the handlers write can be rendered on its own.
#pragma once
#include <string>

namespace quorv::test {

// The document for a letter page at `dpi`; `body` is page code in pixels.
std::string drawing_document(const std::string& body, int dpi = 300);

}  // namespace quorv::test
