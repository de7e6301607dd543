/*
 * Provides three glyph shapes as rows of text, the cross spelled out and the others computed from
 * pixel coordinates.
 */
#include "support/glyph_art.hpp"

namespace quorv::test {

std::vector<std::string> cross_art() {
    return {"##......##", ".##....##.", "..##..##..", "...####...", "....##....",
            "...####...", "..##..##..", ".##....##.", "##......##"};
}

std::vector<std::string> ring_art() {
    std::vector<std::string> rows;
    for (int y = 0; y < 30; ++y) {
        std::string row;
        for (int x = 0; x < 30; ++x) {
            // Doubling the coordinates keeps the centre, between pixels 14 and 15, in whole
            // numbers: they give -1 and 1. The limits 29 and 17 are thus radii of 14.5 and 8.5
            // pixels.
            int dx = 2 * x - 29, dy = 2 * y - 29, d = dx * dx + dy * dy;
            row += d < 29 * 29 && d > 17 * 17 ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> stripes_art() {
    std::vector<std::string> rows;
    for (int y = 0; y < 12; ++y) {
        std::string row;
        for (int x = 0; x < 45; ++x) row += ((x / 3 + y / 4) % 2 || x == y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

}  // namespace quorv::test
