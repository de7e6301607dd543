// Running Ghostscript on a PostScript document: did it render without a
// PostScript error, and where are the marks of each page?
#pragma once
#include <string>
#include <vector>

namespace quorv::test {

struct Box {
    double llx = 0, lly = 0, urx = 0, ury = 0;  // PostScript points from the lower left corner
    bool empty = true;
};

struct GhostscriptResult {
    int status = -1;          // exit status of gs
    std::string output;       // everything gs printed (stdout and stderr)
    std::vector<Box> pages;   // -sDEVICE=bbox: one box per page
    bool ok() const;          // status 0 and no PostScript error text
};

bool ghostscript_available();
// Renders `ps_file` with the bbox device (high-resolution boxes).
GhostscriptResult gs_bbox(const std::string& ps_file);
// Renders page `page` (from 1) to a grey PNG at `dpi`.
GhostscriptResult gs_png(const std::string& ps_file, const std::string& png_file, int dpi, int page = 1);
// Renders every page to raw 8-bit grey pixels (one byte per pixel, 0 black).
GhostscriptResult gs_gray_pixels(const std::string& ps_file, int dpi, std::string* pixels, int* width, int* height);

// Runs a command line (through /bin/sh) and collects its output and status.
int run_command(const std::string& command, std::string* output);

}  // namespace quorv::test
