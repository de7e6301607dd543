#include "dvi/dvi_input.hpp"

#include "base/messages.hpp"

namespace quorv {

DviInput dvi_input;

void dvi_eof() {
    report_error("! unexpected eof on DVI file");
    end_run(1);
}

void packet_overrun() {
    report_error("! unexpected end of virtual packet");
    end_run(1);
}

void skip_font_def(int count) {
    skip_bytes(count + 12);
    int area_length = read_u8();
    int name_length = read_u8();
    skip_bytes(area_length + name_length);
}

}  // namespace quorv
