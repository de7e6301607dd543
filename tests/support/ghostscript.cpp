/*
 * Runs shell commands through a pipe and uses that to drive Ghostscript with a bounding box, PNG
 * or raw grey device. Each gs function keeps the exit status and the printed text in a
 * GhostscriptResult, on which ok() decides; the boxes are parsed from that text, the grey pixels
 * from temporary files.
 */
#include "support/ghostscript.hpp"

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <sstream>

#include "support/capture.hpp"

namespace quorv::test {

int run_command(const std::string& command, std::string* output) {
    // Standard error joins the same pipe, so error messages reach the collected text in which ok()
    // searches.
    std::string full = command + " 2>&1";
    std::FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return -1;
    char buffer[4096];
    size_t n;
    std::string text;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
    int status = pclose(p);
    if (output) *output = text;
    // A command that the shell cannot find exits with 127, so ghostscript_available() then returns
    // false; -1 stands for an end by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool GhostscriptResult::ok() const {
    return status == 0 && output.find("Error:") == std::string::npos &&
           output.find("Unrecoverable error") == std::string::npos;
}

bool ghostscript_available() {
    std::string out;
    return run_command("gs --version", &out) == 0;
}

GhostscriptResult gs_bbox(const std::string& ps_file) {
    GhostscriptResult r;
    r.status = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + shell_quoted(ps_file), &r.output);
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("%%HiResBoundingBox:", 0) == 0) {
            Box b;
            // The 19 characters skipped are the label including its colon. A line that does not
            // parse still adds a box, marked empty, so that the index in pages stays in step with
            // the page order.
            if (std::sscanf(line.c_str() + 19, "%lf %lf %lf %lf", &b.llx, &b.lly, &b.urx, &b.ury) == 4)
                b.empty = b.urx <= b.llx || b.ury <= b.lly;
            r.pages.push_back(b);
        }
    }
    return r;
}

GhostscriptResult gs_png(const std::string& ps_file, const std::string& png_file, int dpi, int page) {
    GhostscriptResult r;
    r.status = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pnggray -r" + std::to_string(dpi) +
                               " -dFirstPage=" + std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                               " -sOutputFile=" + shell_quoted(png_file) + " " + shell_quoted(ps_file),
                           &r.output);
    return r;
}

GhostscriptResult gs_gray_pixels(const std::string& ps_file, int dpi, std::string* pixels, int* width,
                                 int* height) {
    GhostscriptResult r;
    TempDir dir;
    // Ghostscript replaces %d with the page number, giving one file per page; the loop below reads
    // them from 1 up until one does not begin with "P5".
    std::string pgm = dir.file("page%d.pgm");
    r.status = run_command("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r" + std::to_string(dpi) +
                               " -sOutputFile=" + shell_quoted(pgm) + " " + shell_quoted(ps_file),
                           &r.output);
    std::string all;
    for (int page = 1;; ++page) {
        std::string data = read_file(dir.file("page" + std::to_string(page) + ".pgm"));
        if (data.size() < 2 || data[0] != 'P' || data[1] != '5') break;
        // The header is "P5", width, height and maxval, separated by white
        // space, with '#' comment lines allowed between them.
        size_t pos = 2;
        int fields[3] = {0, 0, 0};
        for (int& field : fields) {
            for (;;) {
                while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
                if (pos < data.size() && data[pos] == '#') {
                    while (pos < data.size() && data[pos] != '\n') ++pos;
                    continue;
                }
                break;
            }
            while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
                field = field * 10 + (data[pos++] - '0');
        }
        ++pos;  // the single white-space byte before the pixels
        if (fields[0] <= 0 || fields[1] <= 0 || pos > data.size()) break;
        // Pixels of all pages are joined without a separator, while width and height end up as
        // those of the last page read. Splitting the result by page therefore needs pages of equal
        // size.
        all += data.substr(pos);
        if (width) *width = fields[0];
        if (height) *height = fields[1];
    }
    if (pixels) *pixels = all;
    return r;
}

}  // namespace quorv::test
