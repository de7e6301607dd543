// The two temporary files of hyperlink mode: the document is written into
// head.tmp and body.tmp, in a private directory of their own that the run
// removes when it ends, however it ends, so that two runs never share them.
#include "output/hyperlink_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "output/output_stream.hpp"
#include "platform/platform.hpp"

namespace quorv {

namespace {

// The private directory of the two temporary files, made on first use.
std::string temp_dir;
const std::vector<std::string> temp_files = {"head.tmp", "body.tmp"};
// The temporary file the output stream writes into, for messages.
std::string open_temp_file;

std::string temp_path(const char* name) { return temp_dir + "/" + name; }

void make_temp_dir() {
    if (!temp_dir.empty()) return;
    // A signal that ends the run removes the directory and both files.
    temp_dir = platform::make_private_directory("quorv", temp_files);
    if (temp_dir.empty()) {
        const char* base = platform::environment("TMPDIR");
        report_error(format_error("! couldn't make a directory for head.tmp and body.tmp in %s: %s",
                                  base != nullptr && base[0] != 0 ? base : "/tmp", platform::error_text(errno)));
    }
}

// A temporary file that cannot be written whole ends the run: the document
// made from it would lack what was lost.
void close_checked(std::FILE* f, const std::string& name) {
    bool failed = std::ferror(f) != 0;
    errno = 0;
    if (std::fflush(f) != 0) failed = true;
    int error = errno;
    if (std::fclose(f) != 0) {
        failed = true;
        if (error == 0) error = errno;
    }
    if (failed)
        report_error(format_error("! Problems with file writing %s: %s", name.c_str(),
                                  error != 0 ? platform::error_text(error) : "write error"));
}

}  // namespace

void append_hyperlink_file(const char* name) {
    std::FILE* in = platform::open_file(temp_path(name).c_str(), "rb");
    if (in == nullptr) report_error(format_error("!couldn't open file %s", temp_path(name).c_str()));
    if (!settings.quiet) {
        int length = static_cast<int>(std::strlen(name));
        progress_room(length);
        progress_print("<%s>", name);
        progress_column += length + 2;
    }
    char buffer[16384];
    size_t n;
    int last = '\n';
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::fwrite(buffer, 1, n, out.stream);
        last = static_cast<unsigned char>(buffer[n - 1]);
    }
    bool unread = std::ferror(in) != 0;
    std::fclose(in);
    if (unread) report_error(format_error("! couldn't read file %s", temp_path(name).c_str()));
    if (last != '\n') std::fputc('\n', out.stream);
    out.output_column = 0;
    out.at_delimiter = true;
}

void open_hyperlink_file(const char* name, bool append) {
    make_temp_dir();
    std::FILE* f = open_traced(temp_path(name).c_str(), append ? "a" : "w");
    if (f == nullptr)
        report_error(format_error("!couldn't open file %s: %s", temp_path(name).c_str(), platform::open_error()));
    open_temp_file = temp_path(name);
    attach_output(f);
}

void close_hyperlink_file() {
    std::FILE* f = out.stream;
    out.stream = nullptr;
    if (f != nullptr) close_checked(f, open_temp_file);
}

void remove_hyperlink_files() {
    if (temp_dir.empty()) return;
    platform::remove_private_directory(temp_dir, temp_files);
    temp_dir.clear();
}

}  // namespace quorv
