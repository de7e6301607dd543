// The two temporary files of hyperlink mode: the document is written into
// head.tmp and body.tmp, files that no directory lists and that vanish when
// the run lets them go or ends, however it ends. So two runs never share
// them, nothing is left behind, and a run writes no file but its document
// (secure mode asks for that).
#include "output/hyperlink_files.hpp"

#include <cstdio>
#include <cstring>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "output/output_stream.hpp"
#include "platform/platform.hpp"

namespace quorv {

namespace {

struct TemporaryFile {
    const char* name;
    int descriptor = -1;
};
TemporaryFile temporary_files[] = {{"head.tmp"}, {"body.tmp"}};

TemporaryFile& file_named(const char* name) {
    return std::strcmp(name, "head.tmp") == 0 ? temporary_files[0] : temporary_files[1];
}

}  // namespace

void append_hyperlink_file(const char* name) {
    const TemporaryFile& file = file_named(name);
    std::FILE* in = file.descriptor >= 0 ? platform::open_descriptor(file.descriptor, "rb") : nullptr;
    if (in == nullptr) report_error(format_error("!couldn't open file %s", name));
    std::rewind(in);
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
    TemporaryFile& file = file_named(name);
    if (!append || file.descriptor < 0) {
        platform::close_descriptor(file.descriptor);
        file.descriptor = platform::anonymous_file();
    }
    std::FILE* f = file.descriptor >= 0 ? platform::open_descriptor(file.descriptor, append ? "a" : "w") : nullptr;
    if (f == nullptr) report_error(format_error("!couldn't open file %s", name));
    // Written after what is there, whatever was read last.
    std::fseek(f, 0, SEEK_END);
    attach_output(f);
}

void remove_hyperlink_files() {
    for (TemporaryFile& file : temporary_files) {
        platform::close_descriptor(file.descriptor);
        file.descriptor = -1;
    }
}

}  // namespace quorv
