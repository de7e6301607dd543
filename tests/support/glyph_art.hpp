// Glyphs as ASCII-art rows ('#' black) shared by the tests that render bitmap
// fonts: shapes whose every pixel shows whether a glyph landed in its box.
#pragma once
#include <string>
#include <vector>

namespace quorv::test {

// A cross 10 wide and 9 high.
std::vector<std::string> cross_art();
// A ring 30 across, 6 pixels thick.
std::vector<std::string> ring_art();
// Stripes 45 wide and 12 high, slanting, with a diagonal line through them.
std::vector<std::string> stripes_art();

}  // namespace quorv::test
