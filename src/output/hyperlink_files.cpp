// The two temporary files of hyperlink mode: the document is written into
// head.tmp and body.tmp, in a private directory of their own that the run
// removes when it ends, however it ends, so that two runs never share them.
#include "output/hyperlink_files.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "output/output_stream.hpp"

namespace quorv {

namespace {

// The private directory of the two temporary files, made on first use.
std::string temp_dir;

std::string temp_path(const char* name) { return temp_dir + "/" + name; }

void make_temp_dir() {
    if (!temp_dir.empty()) return;
    const char* base = std::getenv("TMPDIR");
    if (base == nullptr || base[0] == 0) base = "/tmp";
    std::string pattern = std::string(base) + "/quorv-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) report_error("!couldn't make a directory for head.tmp and body.tmp");
    temp_dir = pattern;
}

}  // namespace

void append_hyperlink_file(const char* name) {
    std::FILE* in = std::fopen(temp_path(name).c_str(), "rb");
    if (in == nullptr) report_error(format_error("!couldn't open file %s", name));
    if (!settings.quiet) {
        int length = static_cast<int>(std::strlen(name));
        if (progress_column + length > 75) {
            std::fputc('\n', diag);
            progress_column = 0;
        }
        std::fprintf(diag, "<%s>", name);
        progress_column += length + 2;
    }
    char buffer[16384];
    size_t n;
    int last = '\n';
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::fwrite(buffer, 1, n, out.stream);
        last = static_cast<unsigned char>(buffer[n - 1]);
    }
    std::fclose(in);
    if (last != '\n') std::fputc('\n', out.stream);
    out.output_column = 0;
    out.at_delimiter = true;
}

void open_hyperlink_file(const char* name, bool append) {
    make_temp_dir();
    std::FILE* f = open_traced(temp_path(name).c_str(), append ? "a" : "w");
    if (f == nullptr) report_error(format_error("!couldn't open file %s", name));
    attach_output(f);
}

void remove_hyperlink_files() {
    if (temp_dir.empty()) return;
    for (const char* name : {"head.tmp", "body.tmp"}) unlink(temp_path(name).c_str());
    rmdir(temp_dir.c_str());
    temp_dir.clear();
}

}  // namespace quorv
