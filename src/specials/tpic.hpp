// tpic drawing commands: paths, pen, dashes, splines, arcs and shading.
#pragma once

namespace quorv {

// Each takes the argument text that the dispatcher leaves after the command
// (writable; it may be split in place).
void tpic_pen_size(char* args);
void tpic_add_point(char* args);
void flushpath(bool invisible);
void tpic_dashed(char* args, bool dotted);
void tpic_spline(char* args);
void tpic_arc(char* args, bool invisible);
void tpic_shade(char* args);
void tpic_whiten();
void tpic_blacken();
void tpic_texture(char* args);
// Back to the state at the start of a run: no path, pen 2, no fill (tests).
void reset_tpic_state();

}  // namespace quorv
