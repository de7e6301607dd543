// The command line: option words into settings, and the one file-name word.
#pragma once
#include <cstdio>

namespace quorv {

// Processes words[1] .. words[word_count-1] left to right; words[0] is the
// program's name. Malformed values end the run through report_error.
void parse_command_line(int word_count, const char* const* words);

// A debug option given as the very first argument takes effect before any
// configuration file is read, so that their tracing is not lost.
void early_debug_option(int word_count, const char* const* words);

// --help, --version and unknown long options are answered before any file
// is read: a mistyped option must not run a conversion.
void early_long_options(int word_count, const char* const* words);

// Secure mode (-R) anywhere among the words holds from the start: no command
// line of any configuration file, and no command named by the environment,
// runs before the command line is parsed.
void early_secure_option(int word_count, const char* const* words);

// The most collated copies (-C) a run makes, as for page copies (-b).
constexpr int max_collated_copies = 1000;

// The banner line (program and version).
inline constexpr const char* banner_line = "This is quorv " QUORV_VERSION ", DVI to PostScript\n";

// The one-line banner, and the 24-line usage text; both to the message
// stream unless another stream is given (--help writes them to standard output).
void print_banner();
void print_usage();
void print_banner(std::FILE* stream);
void print_usage(std::FILE* stream);

}  // namespace quorv
