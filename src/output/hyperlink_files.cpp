// The two temporary files of hyperlink mode: the document is written into
// head.tmp and body.tmp, files that no directory lists and that vanish when
// the run lets them go or ends, however it ends. So two runs never share
// them, nothing is left behind, and a run writes no file but its document
// (secure mode asks for that).
#include "output/hyperlink_files.hpp"

#include <cerrno>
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

// The temporary file the output stream writes into, for messages.
const char* open_temporary = nullptr;

// A temporary file that cannot be written whole ends the run: the document
// made from it would lack what was lost.
void close_checked(std::FILE* f, const char* name) {
    bool failed = std::ferror(f) != 0;
    errno = 0;
    if (std::fflush(f) != 0) failed = true;
    int error = errno;
    if (std::fclose(f) != 0) {
        failed = true;
        if (error == 0) error = errno;
    }
    if (failed)
        report_error(format_error("! Problems with file writing %s (a temporary file in %s): %s", name,
                                  platform::temporary_directory(), error != 0 ? platform::error_text(error) : "write error"));
}

}  // namespace

void append_hyperlink_file(const char* name) {
    const TemporaryFile& file = file_named(name);
    std::FILE* in = file.descriptor >= 0 ? platform::open_descriptor(file.descriptor, "rb") : nullptr;
    if (in == nullptr) report_error(format_error("!couldn't open file %s", name));
    std::rewind(in);
    progress_file(name);
    char buffer[16384];
    size_t n;
    int last = '\n';
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        std::fwrite(buffer, 1, n, out.stream);
        last = static_cast<unsigned char>(buffer[n - 1]);
    }
    bool unread = std::ferror(in) != 0;
    std::fclose(in);
    if (unread) report_error(format_error("! couldn't read file %s (a temporary file in %s)", name,
                                          platform::temporary_directory()));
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
    if (f == nullptr)
        report_error(format_error("!couldn't open file %s (a temporary file in %s): %s", name,
                                  platform::temporary_directory(), platform::error_text(errno)));
    // Written after what is there, whatever was read last.
    std::fseek(f, 0, SEEK_END);
    open_temporary = file.name;
    attach_output(f);
}

void close_hyperlink_file() {
    std::FILE* f = out.stream;
    out.stream = nullptr;
    if (f != nullptr) close_checked(f, open_temporary != nullptr ? open_temporary : "head.tmp");
}

void remove_hyperlink_files() {
    for (TemporaryFile& file : temporary_files) {
        platform::close_descriptor(file.descriptor);
        file.descriptor = -1;
    }
}

}  // namespace quorv
