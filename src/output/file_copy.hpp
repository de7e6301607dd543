// Copying a PostScript resource into the output: header files, font programs
// (PFB segments become hexadecimal), figures (DOS binary EPS files give their
// PostScript section), and the output of figure commands.
#pragma once

namespace quorv {

enum class CopyMode { header, figure, command };
// How copy_file finds its input and frames the copy; header unless
// copy_figure is running.
extern CopyMode copy_mode;

// Copies the file (or command output) `name` in the current copy_mode.
void copy_file(const char* name);
// Copies a figure file, or the output of a command line when `is_command`.
void copy_figure(const char* name, bool is_command);

}  // namespace quorv
