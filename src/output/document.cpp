#include "output/document.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/file_search.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "base/limits.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "dvi/sections.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "platform/platform.hpp"
#include "output/headers.hpp"
#include "output/hyperlink_files.hpp"

namespace quorv {

DocumentSource document_source;
bool output_is_pipe = false;
const char* epsf_box_text = nullptr;
const char* (*epsf_box_for_section)(const Section*) = nullptr;
bool setup_done = false;
NameListEntry* document_fonts = nullptr;

namespace {

bool document_open = false;
// Hyperlink mode writes into files of its own once they are open; until then
// the document goes to the output itself.
bool hyperlink_files = false;

// The buffer given to the stream of a named output file, and that stream.
constexpr size_t output_block_size = 1 << 18;
char* output_block = nullptr;
std::FILE* output_block_stream = nullptr;

void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
void write(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out.stream, format, args);
    va_end(args);
}

// Text from outside (the DVI comment, file names, argument words) inside a
// comment line: a newline, return or form feed would end the line early and
// leave the rest as program text, so each is written as a blank.
void write_comment_text(const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        char c = *p;
        std::fputc(c == '\n' || c == '\r' || c == '\f' ? ' ' : c, out.stream);
    }
}

bool needs_quotes(const char* word) {
    for (const char* p = word; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ' || c < 32 || c == 127) return true;
    }
    return false;
}

// The command line, wrapped into continuation lines before column 72.
void write_command_line() {
    write("%%QUORVCommandLine:");
    int width = 18;
    for (int i = 0; i < document_source.argc; ++i) {
        const char* word = document_source.argv[i];
        if (word == nullptr) break;
        int length = static_cast<int>(std::strlen(word));
        bool quoted = needs_quotes(word);
        width += length + 1 + (quoted ? 2 : 0);
        if (width > 72) {
            write("\n%%+");
            width = length + 3 + (quoted ? 2 : 0);
        }
        write(quoted ? " \"" : " ");
        write_comment_text(word);
        if (quoted) write("\"");
    }
}

// The banner from the program's name on: without its first two words.
const char* creator_text() {
    const char* text = document_source.banner != nullptr ? document_source.banner : "";
    const char* p = text;
    for (int words = 0; words < 2; ++words) {
        const char* blank = std::strchr(p, ' ');
        if (blank == nullptr) return text;
        p = blank + 1;
    }
    return p;
}

// The hyperlink mode writes the pages into a file of their own. With
// several sections in one file the setups after the first are already
// written into it: it is opened once, so that no section empties it.
bool body_file_open = false;
void switch_to_body_file() {
    if (!hyperlink_files || body_file_open) return;
    body_file_open = true;
    // The merge appends to this file: its last token must not run into
    // what follows (without comments the setup ends in mid-line).
    emit_newline();
    if (out.stream != nullptr) std::fclose(out.stream);
    out.stream = nullptr;
    open_hyperlink_file("body.tmp", false);
}

// A fatal error can stop the run inside a page or a section: what the page
// and the section opened is closed, so that the closing lines (and the
// restore of -s) meet the state they expect.
void close_open_structures() {
    // A figure stopped in the middle of its copy: its text may have ended
    // in mid-line, its comment and its frame are still open.
    if (out.figure_document_open || out.figure_open) {
        std::fputc('\n', out.stream);
        out.output_column = 0;
        out.at_delimiter = true;
    }
    if (out.figure_document_open) {
        std::fputs("%%EndDocument\n", out.stream);
        out.figure_document_open = false;
    }
    if (out.figure_open) {
        emit_token("@endspecial");
        out.figure_open = false;
    }
    if (out.page_open) {
        emit_token("eop");
        out.page_open = false;
    }
    if (out.section_save_open) {
        emit_token("eos");
        out.section_save_open = false;
    }
    for (; out.open_dictionaries > 0; --out.open_dictionaries) emit_token("end");
}

}  // namespace

void open_output() {
    const char* name = settings.output_name != nullptr ? settings.output_name : "";
    std::FILE* stream = nullptr;
    output_is_pipe = false;
    if (name[0] == 0) {
        stream = stdout;
    } else if (name[0] == '!' || name[0] == '|') {
        if (!platform::runs_under_os2()) report_error("! can't open output pipe");
        // In secure mode no command is run.
        if (!settings.secure) stream = platform::open_output_pipe(name + 1);
        if (stream == nullptr) report_error("! couldn't open output pipe");
        output_is_pipe = true;
    } else {
        // Opening for writing empties the file: it must not be the input.
        if (platform::names_open_file(name, dvi_input.stream))
            report_error("! output file would overwrite the DVI file");
        stream = open_traced(name, "w");
        if (stream == nullptr) report_error("! couldn't open PostScript file");
        // Large blocks: a long document is written in a few dozen calls,
        // not in hundreds. The block is the stream's until end_document
        // closes it; a stream closed elsewhere (a figure converter's turn)
        // left its block here, and there is only one output at a time.
        std::free(output_block);
        output_block = nullptr;
        output_block_stream = nullptr;
        char* block = static_cast<char*>(std::malloc(output_block_size));
        if (block != nullptr && std::setvbuf(stream, block, _IOFBF, output_block_size) == 0) {
            output_block = block;
            output_block_stream = stream;
        } else {
            std::free(block);
        }
    }
    attach_output(stream);
}

bool document_is_open() { return document_open; }

void begin_document(const Section* first_section) {
    const Settings& s = settings;
    // With a file per section, the pages of that file: its section as often
    // as section output repeats it, each page as often as page copies ask.
    int pages = saturated_product(first_section != nullptr ? first_section->page_count : 0,
                                  saturated_product(s.page_copies, section_state.section_copies));
    hyperlink_files = s.hyperlink && out.stream != nullptr;
    body_file_open = false;
    // A fatal error from here on finishes the document (end_document does
    // nothing once it is closed).
    finish_before_exit = end_document;
    if (!hyperlink_files) open_output();
    // The document is open, to be finished by a fatal error, from its first
    // line on: a page that fails while its EPSF box is measured leaves an
    // empty file, not closing lines that follow no document.
    choose_paper();
    epsf_box_text = nullptr;
    const bool has_name = document_source.dvi_name != nullptr && document_source.dvi_name[0] != 0;
    if (s.no_comments) {
        write("%%!PS (but not EPSF; comments have been disabled)\n");
        document_open = true;
    } else {
        if (s.several_sections_in_one_file) {
            write("%%!PS (but not EPSF because of memory limits)\n");
        } else {
            if (s.try_epsf && (s.paper_format == nullptr || s.paper_format[0] == 0) && has_name &&
                epsf_box_for_section != nullptr)
                epsf_box_text = epsf_box_for_section(first_section);
            write(epsf_box_text != nullptr ? "%%!PS-Adobe-2.0 EPSF-2.0\n" : "%%!PS-Adobe-2.0\n");
        }
        document_open = true;
        if (s.try_epsf && epsf_box_text == nullptr) report_error("We tried, but couldn't make it EPSF.");
        const char* creator = creator_text();
        size_t creator_length = std::strlen(creator);
        write("%%%%Creator: %s", creator);
        if (creator_length == 0 || creator[creator_length - 1] != '\n') write("\n");
        if (has_name) {
            write("%%%%Title: ");
            write_comment_text(document_source.dvi_name);
            write("\n");
        }
        char date[25];
        platform::local_time_text(date);
        write("%%%%CreationDate: %s\n", date);
        if (epsf_box_text == nullptr) {
            write("%%%%Pages: %d%s\n", s.separate_files ? pages : section_state.total_pages,
                  s.reverse ? " -1" : "");
            write("%%%%PageOrder: %sscend\n", s.reverse ? "De" : "A");
        }
        if (s.landscape) write("%%%%Orientation: Landscape\n");
        if (epsf_box_text != nullptr && !s.landscape)
            write("%%%%BoundingBox: %s\n", epsf_box_text);
        else
            write("%%%%BoundingBox: 0 0 %d %d\n", sp_to_ps_points(chosen_paper->width),
                  sp_to_ps_points(chosen_paper->height));
        write_document_fonts();
        write_paper_code(true);
        write("%%%%EndComments\n");
    }
    write_command_line();
    write("\n%%QUORVParameters: dpi=%d", s.hres);
    if (s.vres != s.hres) write("x%d", s.vres);
    if (s.compress) write(", compressed");
    if (s.remove_comments) write(", comments removed");
    write("\n");
    write("%%QUORVSource: ");
    write_comment_text(dvi_state.dvi_comment);
    write("\n");
    out.output_column = 0;
    out.at_delimiter = true;
    setup_done = false;
    if (s.save_restore) write("/SafetyEnclosure save def\n");
    if (s.send_headers) send_headers();
}

void write_document_fonts() {
    if (document_fonts == nullptr) return;
    write("%%%%DocumentFonts:");
    int room = 56;
    for (NameListEntry* e = document_fonts; e != nullptr; e = e->next) {
        int length = static_cast<int>(std::strlen(e->name));
        if (length >= room) {
            write("\n%%%%+");
            room = 69;
        }
        write(" %s", e->name);
        room -= length + 1;
    }
    write("\n");
}

void write_paper_code(bool header_lines) {
    if (chosen_paper == nullptr || chosen_paper->code == nullptr) return;
    // Every line of the code is preceded by a newline character.
    for (const char* p = std::strchr(chosen_paper->code, '\n'); p != nullptr;) {
        const char* line = p + 1;
        const char* next = std::strchr(line, '\n');
        int length = static_cast<int>(next != nullptr ? next - line : std::strlen(line));
        bool is_header = line[0] == '!';
        if (is_header && header_lines) {
            const char* text = line + 1;
            while (text < line + length && (*text == ' ' || *text == '\t')) ++text;
            write("%.*s\n", static_cast<int>(line + length - text), text);
        } else if (!is_header && !header_lines) {
            write("%.*s\n", length, line);
        }
        p = next;
    }
}

void write_setup() {
    const Settings& s = settings;
    const bool comments = !s.no_comments;
    const bool first = !setup_done;
    const bool several = s.several_sections_in_one_file;
    emit_newline();
    if (first && comments) {
        write("%%%%EndProlog\n");
        write("%%%%BeginSetup\n");
        if (s.hres == s.vres)
            write("%%%%Feature: *Resolution %ddpi\n", s.hres);
        else
            write("%%%%Feature: *Resolution %dx%ddpi\n", s.hres, s.vres);
        if (several && chosen_paper != nullptr && chosen_paper->code != nullptr && chosen_paper->code[0] != 0) {
            write("TeXDict begin\n");
            write_paper_code(false);
            write("end\n");
        }
        if (s.manual_feed) write("%%%%Feature: *ManualFeed True\n");
        if (several && !s.hyperlink) write("%%%%EndSetup\n");
    }
    if (several && comments) write("%%QUORVBeginSection\n");
    // In hyperlink mode the pages of the first section find HPSdict below
    // TeXDict, as the merge leaves them, and section output ends both: a
    // later section of the same file begins HPSdict again.
    if (s.hyperlink && body_file_open) emit_token("HPSdict begin");
    emit_token("TeXDict");
    emit_token("begin");
    // With several sections the first setup already holds the paper code.
    if (!(first && several && comments)) {
        emit_newline();
        write_paper_code(false);
    }
    if (s.manual_feed) emit_token("@manualfeed");
    if (s.landscape) emit_token("@landscape");
    if (s.uncollated_copies != 1) {
        emit_number(s.uncollated_copies);
        emit_token("@copies");
    }
    if (first && comments) {
        emit_newline();
        setup_done = true;
        if (!s.hyperlink && !several) write("%%%%EndSetup\n");
    }
    if (s.hyperlink) switch_to_body_file();
}

void end_document() {
    if (!document_open) return;
    // Closed from here on, so that a fatal error met below does not come back.
    document_open = false;
    std::FILE* stream = out.stream;
    bool failed = false;
    int pipe_status = 0;
    if (stream != nullptr) {
        close_open_structures();
        emit_newline();
        write("userdict /end-hook known{end-hook}if\n");
        if (settings.save_restore) write("SafetyEnclosure restore\n");
        if (!settings.no_comments) write("%%%%EOF\n");
        if (settings.send_ctrl_d) std::fputc(4, stream);
        failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
        if (output_is_pipe) {
            pipe_status = platform::close_output_pipe(stream);
        } else if (stream != stdout) {
            if (std::fclose(stream) != 0) failed = true;
            if (stream == output_block_stream) {
                std::free(output_block);
                output_block = nullptr;
                output_block_stream = nullptr;
            }
        }
    }
    out.stream = nullptr;
    output_is_pipe = false;
    if (failed && pipe_status == 0) {
        // A document that could not be written is no success.
        report_error("Problems with file writing; probably disk full.");
        end_run(1);
    }
    if (pipe_status != 0) {
        // Nor is one that the command did not take.
        report_error(format_error("Output pipe command failed (status %d)", pipe_status));
        end_run(1);
    }
}

void reset_document() {
    // A stream closed elsewhere (tests, fuzzing) left its block behind.
    std::free(output_block);
    output_block = nullptr;
    output_block_stream = nullptr;
    finish_before_exit = nullptr;
    document_open = false;
    hyperlink_files = false;
    body_file_open = false;
    output_is_pipe = false;
    epsf_box_text = nullptr;
    epsf_box_for_section = nullptr;
    setup_done = false;
    document_fonts = nullptr;
    document_source = DocumentSource{};
}

}  // namespace quorv
