#include "driver/options.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/config_file.hpp"
#include "base/messages.hpp"
#include "driver/run.hpp"
#include "base/settings.hpp"
#include "passes/page_selection.hpp"
#include "output/paper.hpp"
#include "output/headers.hpp"

namespace quorv {

namespace {

// Options marked * are read through flag_value, which is why a '0' after the letter turns them
// off. An option added to the switch needs its entry here too.
const char* const usage_lines[] = {
    "    Usage: quorv [options] filename[.dvi]",
    "a*  Conserve memory, not time      y # Multiply by dvi magnification",
    "b # Page copies, for posters e.g.  A   Print only odd (TeX) pages",
    "c # Uncollated copies              B   Print only even (TeX) pages",
    "d # Debugging                      C # Collated copies",
    "e # Maxdrift value                 D # Resolution",
    "f*  Run as filter                  E*  Try to create EPSF",
    "h f Add header file                F*  Send control-D at end",
    "i*  Separate file per section      K*  Pull comments from inclusions",
    "j*  Download fonts partially       M*  Don't make fonts",
    "k*  Print crop marks               N*  No structured comments",
    "l # Last page                      O c Set/change paper offset",
    "m*  Manual feed                    P s Load $s.cfg",
    "n # Maximum number of pages        R   Run securely",
    "o f Output file                    S # Max section size in pages",
    "p # First page                     T c Specify desired page size",
    "q*  Run quietly                    U*  Disable string param trick",
    "r*  Reverse order of pages         V*  Send downloadable PS fonts as PK",
    "s*  Enclose output in save/restore X # Horizontal resolution",
    "t s Paper format                   Y # Vertical resolution",
    "x # Override dvi magnification     Z*  Compress bitmap fonts",
    "z   Hyperdvi to HyperPostScript",
    "    # = number   f = file   s = string  * = suffix, `0' to turn off",
    "    c = comma-separated dimension pair (e.g., 3.2in,-32.1cm)",
};

// Shared by -t landscape and -T, which detect the same conflict from opposite orders.
const char landscape_conflict[] = "both landscape and papersize specified; ignoring landscape";

// The words being parsed and the position in them; an option that takes an
// argument reads it from the rest of its word or consumes the next word.
struct WordCursor {
    // The word count includes words[0], and index is the word now being handled.
    int count;
    const char* const* words;
    int index;

    bool has_next() const { return index + 1 < count; }
    // Advancing index here makes the loop in parse_command_line skip the consumed word: "-l 5" and
    // "-l5" give the same text. When no word follows, the empty rest is returned and a number
    // parser rejects it. The next word is taken even if it begins with '-'.
    const char* argument(const char* rest) {
        if (*rest == '\0' && has_next()) return words[++index];
        return rest;
    }
};

// A flag is on unless the character right after its letter is '0'.
bool flag_value(const char* word) { return word[2] != '0'; }

// Only the start of the text has to be a number, so "300dpi" gives 300. Empty text fails the
// conversion and is reported with the caller's message.
int number_or_fatal(const char* text, const char* message) {
    int value = 0;
    if (std::sscanf(text, "%d", &value) != 1) report_error(message);
    return value;
}

// A count of copies or pages: fewer than one makes no document.
int count_or_fatal(const char* text, int low, int high, const char* message) {
    int value = number_or_fatal(text, message);
    if (value < low || value > high) report_error(message);
    return value;
}

// Accepts 10 to 10000 dpi, both ends included. -D, -X and -Y share this check and its message,
// which names only -D.
int resolution_or_fatal(const char* text) {
    int dpi = number_or_fatal(text, "! Bad dpi parameter (-D).");
    if (dpi < 10 || dpi > 10000) report_error("! Bad dpi parameter (-D).");
    return dpi;
}

double magnification_or_fatal(const char* text) {
    double value = 0;
    // The range test is written in the negated form so that a NaN, for which both comparisons are
    // false, is rejected as well.
    if (std::sscanf(text, "%lg", &value) != 1 || !(value >= 1 && value <= 1000000))
        report_error("! Bad magnification parameter (-x or -y).");
    return value;
}

// "=n" counts physical pages; "n.s" is the s-th page (from 0) whose first
// counter is n.
void page_argument(const char* text, int* page, int* seq, bool* given, const char* message) {
    // The flag is shared by -p and -l: an '=' on either one sets it, and nothing here clears it
    // again.
    if (*text == '=') {
        settings.absolute_numbers = true;
        ++text;
    }
    int n = 0, s = 0;
    // "12.3" reads two numbers, page 12 and sequence 3; plain "12" reads one and leaves the
    // sequence at 0.
    int read = std::sscanf(text, "%d.%d", &n, &s);
    if (read == 1) s = 0;
    else if (read != 2) report_error(message);
    *page = n;
    *seq = s;
    *given = true;
}

// The text after "mode", "pj" or "pv": an optional '=' or ':' is skipped.
const char* after_separator(const char* text) {
    // Only one separator is skipped, so "==x" yields "=x".
    if (*text == '=' || *text == ':') ++text;
    return text;
}

void set_debug_mask(int mask) {
    // The count goes up only when the mask really changes, so the warning appears once at most.
    // With "-d 2" as the first option, early_debug_option has already stored 2, the masks agree
    // and nothing is reported.
    if (mask != debug_flags && settings.debug_option_changes++ == 0) {
        report_error("I found a debug option that was not the first argument to the quorv");
        report_error("command.  Some debugging output may have been lost because of this.");
    }
    debug_flags = mask;
}

void dvi_file_word(const char* word) {
    // An empty name means that no input file was seen yet, so the pointer must not be null before
    // parsing starts.
    if (driver.dvi_name[0] != '\0') report_error("! Two input file names specified.");
    driver.dvi_name = pool_string((std::string(word) + ".dvi").c_str());
}

void option_word(WordCursor& cursor) {
    const char* word = cursor.words[cursor.index];
    // For the lone word "-" this points just past the terminator, so it must not be read before
    // the switch; word[1] is then '\0' and the default case handles it.
    const char* rest = word + 2;
    switch (word[1]) {
        case 'a': settings.conserve_memory = flag_value(word); break;
        case 'A': settings.odd_only = true; break;
        case 'B': settings.even_only = true; break;
        case 'b': {
            int copies = number_or_fatal(cursor.argument(rest), "! Bad number of page copies option (-b).");
            if (copies < 1 || copies > 1000) report_error("! can only print one to a thousand page copies");
            settings.page_copies = copies;
            break;
        }
        case 'c':
            settings.uncollated_copies =
                count_or_fatal(cursor.argument(rest), 1, INT32_MAX, "! Bad number of copies option (-c).");
            break;
        case 'C':
            // Bounded like page copies: each copy writes the whole document again.
            settings.collated_copies = count_or_fatal(cursor.argument(rest), 1, max_collated_copies,
                                                      "! Bad number of collated copies option (-C).");
            break;
        case 'd': set_debug_mask(number_or_fatal(cursor.argument(rest), "! Bad debug option (-d).")); break;
        // Sets both resolutions, so -X or -Y must come after it to differ: "-D 600 -X 300" leaves
        // 300 across and 600 down, while the reverse order leaves 600 for both.
        case 'D': settings.hres = settings.vres = resolution_or_fatal(cursor.argument(rest)); break;
        case 'X': settings.hres = resolution_or_fatal(cursor.argument(rest)); break;
        case 'Y': settings.vres = resolution_or_fatal(cursor.argument(rest)); break;
        case 'e': {
            int drift = number_or_fatal(cursor.argument(rest), "! Bad maxdrift option (-e).");
            if (drift < 0) report_error("! Bad maxdrift option (-e).");
            // One option sets the horizontal and the vertical limit alike.
            settings.maxdrift = settings.vmaxdrift = drift;
            break;
        }
        case 'E':
            settings.try_epsf = flag_value(word);
            // A section size of 0 counts as unset and becomes 1; a size already given by an
            // earlier -S is kept.
            if (settings.try_epsf && settings.section_size == 0) settings.section_size = 1;
            break;
        case 'f':
            settings.filter = flag_value(word);
            // "-f0" leaves the output name alone, but the two settings below change either way.
            // Because control-D is switched off here, -F has to follow -f to have an effect.
            if (settings.filter) settings.output_name = "";
            settings.suppress_printer_lookup = true;
            settings.send_ctrl_d = false;
            break;
        case 'F': settings.send_ctrl_d = flag_value(word); break;
        case 'h':
        case 'H': {
            const char* name = cursor.argument(rest);
            // The word "-" is not a file name here but turns the sending of headers off.
            if (std::strcmp(name, "-") == 0) settings.send_headers = false;
            else add_header(name);
            break;
        }
        case 'i': settings.separate_files = flag_value(word); break;
        case 'j': settings.partial_download = flag_value(word); break;
        case 'k': settings.crop_marks = flag_value(word); break;
        case 'K': settings.remove_comments = flag_value(word); break;
        case 'l':
            page_argument(cursor.argument(rest), &settings.last_page, &settings.last_seq,
                          &settings.last_page_given, "! Bad last page option (-l).");
            break;
        case 'm':
            // The longer word must be tested first, since "-mode" also begins with the manual feed
            // letter. "-mode=abc", "-mode:abc", "-modeabc" and "-mode abc" all give the name abc.
            if (std::strncmp(word + 1, "mode", 4) == 0) {
                const char* name = cursor.argument(after_separator(word + 5));
                if (*name == '\0') report_error("missing mode name");
                else settings.mf_mode = pool_string(name);
            } else {
                settings.manual_feed = flag_value(word);
            }
            break;
        case 'M': settings.no_font_generation = flag_value(word); break;
        case 'n':
            settings.max_pages =
                count_or_fatal(cursor.argument(rest), 1, INT32_MAX, "! Bad number of pages option (-n).");
            break;
        case 'N': settings.no_comments = flag_value(word); break;
        case 'o': {
            // A following option is not taken for the name ("-o -q"); the
            // word "-" alone is, as it means standard output.
            const char* name = rest;
            if (*name == '\0' && cursor.has_next()) {
                // Looks at the next word without consuming it. With "-o -q" the name stays empty
                // and -q is handled on the next round as an option of its own.
                const char* next = cursor.words[cursor.index + 1];
                if (next[0] != '-' || next[1] == '\0') name = cursor.words[++cursor.index];
            }
            settings.output_name = pool_string(name);
            settings.suppress_printer_lookup = true;
            settings.send_ctrl_d = false;
            break;
        }
        case 'O':
            parse_dimension_pair(cursor.argument(rest), &settings.hoffset, &settings.voffset);
            break;
        case 'p':
            // The third character picks among three forms: j or v gives a job file name, p gives a
            // page list, and anything else is read as the first page number.
            if (word[2] == 'j' || word[2] == 'v') {
                const char* name = after_separator(word + 3);
                if (*name == '\0') name = cursor.has_next() ? cursor.words[++cursor.index] : nullptr;
                settings.job_file_name = pool_string(name);
            } else if (word[2] == 'p') {
                // Starts at word + 3 to pass the second 'p'; a list in the next word works too.
                if (parse_page_ranges(cursor.argument(word + 3)) != 0)
                    report_error("! Bad page list specifier (-pp).");
                settings.page_list_given = true;
            } else {
                page_argument(cursor.argument(rest), &settings.first_page, &settings.first_seq,
                              &settings.first_page_given, "! Bad first page option (-p).");
            }
            break;
        case 'P':
            // The printer file is read here, so that later options override it.
            settings.printer_name = pool_string(cursor.argument(rest));
            // Set before the configuration is read, as the printer has now been named explicitly.
            settings.suppress_printer_lookup = true;
            read_config(nullptr);
            break;
        case 'q':
        case 'Q': settings.quiet = flag_value(word); break;
        case 'r': settings.reverse = flag_value(word); break;
        case 'R': settings.secure = true; break;
        case 's': settings.save_restore = flag_value(word); break;
        case 'S':
            settings.section_size = number_or_fatal(cursor.argument(rest), "! Bad section size arg (-S).");
            break;
        case 't': {
            const char* name = cursor.argument(rest);
            if (std::strcmp(name, "landscape") == 0) {
                // A nonzero width or height means a paper size was set earlier, and that size wins
                // over landscape.
                if (settings.paper_width != 0 || settings.paper_height != 0) report_error(landscape_conflict);
                else settings.landscape = true;
            } else {
                settings.paper_format = pool_string(name);
            }
            break;
        }
        case 'T':
            parse_dimension_pair(cursor.argument(rest), &settings.paper_width, &settings.paper_height);
            // The opposite order, landscape first: the flag is cleared, so the explicit size wins
            // here as well.
            if (settings.landscape) {
                report_error(landscape_conflict);
                settings.landscape = false;
            }
            break;
        case 'U': settings.no_string_trick = flag_value(word); break;
        case 'V': settings.ps_fonts_as_bitmaps = flag_value(word); break;
        case 'x':
            settings.mag_option = magnification_or_fatal(cursor.argument(rest));
            // -x and -y share one stored value, and the rule records how to apply it. If both are
            // given, the later one replaces value and rule together.
            settings.mag_rule = MagRule::override_dvi;
            break;
        case 'y':
            settings.mag_option = magnification_or_fatal(cursor.argument(rest));
            settings.mag_rule = MagRule::multiply_dvi;
            break;
        case 'z': settings.hyperlink = flag_value(word); break;
        case 'Z': settings.compress = flag_value(word); break;
        case '?':
            print_banner();
            print_usage();
            break;
        case '-':
            // The two long options every Unix tool answers; any other word
            // beginning with "--" asks for interactive mode.
            if (std::strcmp(word, "--help") == 0) {
                // The requested help goes to standard output so that it can be piped, while -?
                // writes to the message stream.
                print_banner(stdout);
                print_usage(stdout);
                end_run(0);
            }
            if (std::strcmp(word, "--version") == 0) {
                std::printf("quorv %s\n", QUORV_VERSION);
                end_run(0);
            }
            settings.interactive = true;
            break;
        default: report_error("! Bad option, not one of acdefhijklmnopqrstxyzABCDEFKMNOPSTUXYZ?");
    }
}

}  // namespace

void print_banner() { print_banner(diag); }
void print_banner(std::FILE* stream) { std::fputs(banner_line, stream); }

void print_usage() { print_usage(diag); }
void print_usage(std::FILE* stream) {
    for (const char* line : usage_lines) std::fprintf(stream, " %s\n", line);
}

void parse_command_line(int word_count, const char* const* words) {
    // Starts at 1 because words[0] is the program name.
    WordCursor cursor{word_count, words, 1};
    for (; cursor.index < word_count; ++cursor.index) {
        const char* word = words[cursor.index];
        if (word[0] == '-') option_word(cursor);
        else dvi_file_word(word);
    }
}

// Goes through the whole command line, so the position of -R does not matter. The test is on the
// prefix, so a longer word such as "-R0" also turns secure mode on; nothing here turns it off.
void early_secure_option(int word_count, const char* const* words) {
    for (int i = 1; i < word_count; ++i)
        if (std::strncmp(words[i], "-R", 2) == 0) settings.secure = true;
}

void early_debug_option(int word_count, const char* const* words) {
    // Only the first word after the program name counts. Otherwise debug_flags is left as it was,
    // and a later -d goes through set_debug_mask with its warning.
    if (word_count < 2 || std::strncmp(words[1], "-d", 2) != 0) return;
    const char* text = words[1] + 2;
    // Accepts "-d 2" as well as "-d2", without consuming the word, since parse_command_line will
    // read it again.
    if (*text == '\0' && word_count > 2) text = words[2];
    if (std::sscanf(text, "%d", &debug_flags) != 1) debug_flags = 0;
}

}  // namespace quorv
