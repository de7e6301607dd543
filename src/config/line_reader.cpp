#include "config/line_reader.hpp"

#include <cstring>

namespace quorv {

char line_buffer[line_buffer_size];

bool read_line(std::FILE* file) {
    if (std::fgets(line_buffer, line_buffer_size, file) == nullptr) return false;
    size_t n = std::strlen(line_buffer);
    if (n > 0 && line_buffer[n - 1] == '\n') {
        line_buffer[--n] = 0;
        // Text mode on the systems this format comes from drops the carriage
        // return of a line end.
        if (n > 0 && line_buffer[n - 1] == '\r') line_buffer[--n] = 0;
    }
    return true;
}

}  // namespace quorv
