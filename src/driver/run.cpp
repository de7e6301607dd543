#include "driver/run.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "driver/config_file.hpp"
#include "config/file_search.hpp"
#include "config/search_paths.hpp"
#include "base/messages.hpp"
#include "driver/options.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "dvi/dvi_state.hpp"
#include "passes/prescan.hpp"
#include "passes/render.hpp"
#include "passes/section_output.hpp"
#include "dvi/sections.hpp"
#include "fonts/bitmap_download.hpp"
#include "fonts/font_definitions.hpp"
#include "fonts/font_generation.hpp"
#include "fonts/font_library.hpp"
#include "fonts/font_map.hpp"
#include "fonts/glyph_names.hpp"
#include "fonts/missing_fonts.hpp"
#include "fonts/font_records.hpp"
#include "fonts/pk_font.hpp"
#include "fonts/tfm.hpp"
#include "passes/bounding_box.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "output/paper.hpp"
#include "platform/platform.hpp"
#include "resources/figure_fonts.hpp"
#include "output/file_copy.hpp"
#include "output/headers.hpp"
#include "resources/hyperlinks.hpp"
#include "specials/color.hpp"
#include "specials/line_specials.hpp"
#include "specials/specials.hpp"
#include "type1/t1part.hpp"
#include "specials/tpic.hpp"

namespace quorv {

DriverState driver;
uint8_t hex_values[256];

namespace {

constexpr int interactive_line_size = 256;   // at most 255 characters
// Words kept besides the program's name; whatever follows the 31st on a line is dropped.
constexpr int interactive_max_words = 31;

void init_hex_values() {
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9') hex_values[c] = static_cast<uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'F') hex_values[c] = static_cast<uint8_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') hex_values[c] = static_cast<uint8_t>(c - 'a' + 10);
        else hex_values[c] = 0;
    }
}

// The defaults that hold before any configuration file is read.
void init_run_defaults() {
    init_hex_values();
    new_pool_block();
    driver.dvi_name = dvi_state.dvi_path = pool_start;   // the block's leading empty string
    settings.max_pages = 100000;
    settings.uncollated_copies = 1;
    dvi_input.stream = nullptr;
    settings.output_name = "";
    section_state.swmem = 180000;
    settings.send_ctrl_d = false;
    settings.several_sections_in_one_file = false;
    settings.no_comments = false;
    settings.maxdrift = settings.vmaxdrift = -1;
}

// Where the answers to the run's questions are read: standard input, or the
// terminal when standard input carries the DVI file (filter mode without a
// file name). Null when there is no terminal: the question has no answer.
std::FILE* answer_stream(std::FILE** opened) {
    *opened = nullptr;
    if (driver.console_in != stdin) return driver.console_in;
    if (!((settings.filter || driver.dvi_from_stdin) && driver.dvi_name[0] == '\0')) return stdin;
    *opened = platform::open_terminal();
    return *opened;
}

// Reads one line of an answer (at most size - 1 characters); false when none came.
bool read_answer(char* line, int size) {
    std::FILE* opened;
    std::FILE* in = answer_stream(&opened);
    bool got = in != nullptr && std::fgets(line, size, in) != nullptr;
    // Only a terminal opened for this one answer is closed; standard input and a swapped stream
    // stay open.
    if (opened != nullptr) std::fclose(opened);
    return got;
}

// The questions go to the message stream: standard output may be the document.
void ask(const char* question) {
    std::fputs(question, driver.console_out);
    // Questions end without a newline, so the flush makes them appear before the wait for an
    // answer.
    std::fflush(driver.console_out);
}

// Asks for further options on the console; false when the user gave none.
bool ask_for_options(int* word_count, const char* const** words) {
    print_banner();
    print_usage();
    ask("Options: ");
    // Both stay alive for the run: option values point into them.
    char* line = static_cast<char*>(checked_alloc(interactive_line_size));
    const char** list = static_cast<const char**>(checked_alloc((interactive_max_words + 1) * sizeof(char*)));
    int count = 0;
    // parse_command_line starts at words[1], so the list needs a name in front, as argv has.
    list[count++] = program_name;
    if (read_answer(line, interactive_line_size)) {
        // strtok cuts the line in place and the list points into it. The list has 32 slots: the
        // name takes slot 0, the last word kept goes into slot 31, and the loop stops at count 32.
        for (char* word = std::strtok(line, " \n"); word != nullptr && count <= interactive_max_words;
             word = std::strtok(nullptr, " \n"))
            list[count++] = word;
    }
    // Only the name is there after an empty line, end of input or a missing terminal; the caller's
    // words stay unchanged.
    if (count == 1) return false;
    *word_count = count;
    *words = list;
    return true;
}

// Parses the command line, then, while settings.interactive stays set, each line of options typed
// at the console. The printer lookup is tested after each parse, not before it. An answer without
// words clears settings.interactive and ends the loop.
void option_passes(int argc, char** argv) {
    int word_count = argc;
    const char* const* words = argv;
    for (;;) {
        parse_command_line(word_count, words);
        if (!settings.suppress_printer_lookup) {
            if (const char* printer = platform::environment("PRINTER"))
                read_printer_config(pool_string((std::string(printer) + ".cfg").c_str()));
        }
        if (!settings.interactive) return;
        if (!ask_for_options(&word_count, &words)) {
            settings.interactive = false;
            return;
        }
        // A printer file named on the line is read before a later -R is parsed.
        early_secure_option(word_count, words);
    }
}

// A named pipe is not opened: that would wait for a writer, perhaps for
// ever. Standard input ("-") is the way to give the file through a pipe.
bool dvi_is_named_pipe = false;

// Opens one name of the DVI file; a device is read whole later.
std::FILE* open_dvi(const char* name) {
    if ((dvi_is_named_pipe = platform::is_fifo(name))) return nullptr;
    if (debugging(D_FILES)) debug_print("<%s(rb)> ", name);
    std::FILE* f = platform::open_any_input(name);
    if (debugging(D_FILES)) debug_print("%s", f != nullptr ? "succeeded\n" : "failed\n");
    return f;
}

// Why the DVI file could not be opened, for the message.
std::string dvi_open_error;

// Opens the DVI file: first with ".dvi" appended, then as the user gave it.
void open_dvi_file() {
    dvi_is_named_pipe = false;
    dvi_open_error.clear();
    if (driver.dvi_name[0] == '\0') return;
    dvi_input.stream = open_dvi(driver.dvi_name);
    if (dvi_input.stream != nullptr || dvi_is_named_pipe) return;
    std::string first_error = platform::open_error();
    char* name = const_cast<char*>(driver.dvi_name);   // our own pool copy
    size_t length = std::strlen(name);
    std::string with_suffix = name;
    if (length >= 4) name[length - 4] = '\0';
    dvi_input.stream = open_dvi(name);
    dvi_open_error = platform::open_error();
    // A file that is there but cannot be read says more than the name
    // without ".dvi" that is not there at all.
    if (dvi_input.stream == nullptr && !dvi_is_named_pipe && dvi_open_error == platform::error_text(ENOENT) &&
        first_error != dvi_open_error) {
        driver.dvi_name = pool_string(with_suffix.c_str());
        dvi_open_error = first_error;
    }
}

// "-" asks for standard output, so it is not replaced by a derived name.
void choose_output_name() {
    if (std::strcmp(settings.output_name, "-") == 0) settings.output_name = "";
    else if (settings.output_name[0] == '\0' && !settings.filter && !driver.dvi_from_stdin)
        settings.output_name = derived_output_name(driver.dvi_name);
}

// Reads the DVI file into memory, from a pipe or standard input as from a
// file, so that every pass can read it again.
void load_dvi() {
    dvi_input.name = driver.dvi_name[0] != '\0' ? driver.dvi_name : "(standard input)";
    if (platform::is_stream_unseekable(dvi_input.stream)) {
        load_dvi_stream();
        return;
    }
    // What cannot seek was read above; a file is read from its start.
    std::rewind(dvi_input.stream);
    load_dvi_file();
}

// When fonts are missing and a job file was written, the user may stop here
// to make them first.
void ask_about_missing_fonts() {
    if (!job_file_open()) return;
    // Closed before the question, so that the job file is complete if the user leaves to run it.
    close_job_file();
    ask("Exit to make missing fonts now (y/n)? ");
    char answer[4] = {};
    // No answer, as when there is no terminal, counts as "no" and the run goes on.
    if (read_answer(answer, sizeof answer) && (answer[0] == 'y' || answer[0] == 'Y')) end_run(8);
}

// Called after the prescan and before the first start_document, so that these headers are on the
// list when a document begins.
void add_optional_prologues() {
    if (prologue_needs.needs_figure_fonts_header) add_header("finclude.pro");
    if (prologue_needs.needs_resident_fonts_header) add_header("texps.pro");
    if (prologue_needs.needs_special_header) add_header("special.pro");
    if (prologue_needs.needs_color_header) add_header("color.pro");
    if (settings.hyperlink) add_header("hps.pro");
}

// Hands the document framing what it needs to know of this run, then begins the document. Each
// call needs a matching finish_document: one pair for the whole output, or one pair per section
// file.
void start_document(const Section* section) {
    document_source.argc = driver.argument_count;
    document_source.argv = const_cast<char**>(driver.argument_words);
    document_source.dvi_name = driver.dvi_name;
    document_source.banner = banner_line;
    begin_document(section);
    write_header_literals();
}

void finish_document() {
    if (settings.hyperlink) merge_hyperlink_files();
    end_document();
}

void section_loop() {
    for (int copy = 0; copy < settings.collated_copies; ++copy) {
        for (Section* section = section_state.sections; section != nullptr; section = section->next) {
            if (settings.separate_files) {
                next_section_file_name();
                show_section_file();
                if (settings.hyperlink) open_hyperlink_file("head.tmp", false);
                start_document(section);
            } else {
                show_section();
            }
            emit_section(section, section_state.section_copies);
            if (settings.separate_files) finish_document();
        }
    }
    if (!settings.separate_files) finish_document();
}

}  // namespace

// A lone section is repeated by section output itself; several sections are
// repeated in turn by the section loop.
void apply_copies() {
    int count = 0;
    for (Section* s = section_state.sections; s != nullptr; s = s->next) ++count;
    section_state.total_pages = saturated_product(section_state.total_pages, settings.collated_copies);
    if (count <= 1) {
        section_state.section_copies = settings.collated_copies;
        settings.collated_copies = 1;
    } else {
        if (!settings.separate_files) settings.several_sections_in_one_file = true;
        section_state.section_copies = 1;
    }
    section_state.total_pages = saturated_product(section_state.total_pages, settings.page_copies);
}

void show_section_file() {
    if (settings.quiet) return;
    int width = static_cast<int>(std::strlen(settings.output_name)) + 6;
    progress_room(width);
    progress_print("(-> %s) ", printable(settings.output_name).c_str());
    progress_column += width;
}

void show_section() {
    if (settings.quiet) return;
    progress_room(0);
    progress_print(". ");
    progress_column += 2;
}

// The steps grow coarser with resolution but meet without a jump down: 300 gives 3, 599 gives 5,
// 600 gives 6, 1198 and 1199 both give 8, and 1200 gives 9.
int default_drift(int dpi) {
    if (dpi <= 599) return dpi / 100;
    if (dpi <= 1198) return dpi / 200 + 3;
    return dpi / 400 + 6;
}

const char* derived_output_name(const char* dvi_name) {
    const char* separator = platform::last_separator(dvi_name);
    std::string name = separator != nullptr ? separator + 1 : dvi_name;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ".ps";
    return pool_string(name.c_str());
}

void next_section_file_name() {
    if (settings.output_name[0] == '\0') report_error("! need an output file name to specify separate files");
    if (settings.output_name[0] == '!' || settings.output_name[0] == '|') return;
    if (driver.section_suffix == nullptr) {
        // Names made from a device's name would be new files among the
        // devices (/dev/full001).
        if (platform::writes_in_place(settings.output_name))
            report_error(format_error("! can't make separate section files from %s: not a file name",
                                      printable(settings.output_name).c_str()));
        char* copy = pool_string(settings.output_name);
        size_t length = std::strlen(copy);
        const char* separator = platform::last_separator(copy);
        char* component = separator != nullptr ? copy + (separator - copy) + 1 : copy;
        char* dot = std::strrchr(component, '.');
        driver.section_suffix = dot != nullptr ? dot + 1 : copy + length;
        // Five more bytes behind the name's end, inside the pool block's reserve.
        pool_cursor += 5;
        driver.section_name_end = copy + length + 1 + 5;
        settings.output_name = copy;
    }
    ++driver.section_file_counter;
    std::snprintf(driver.section_suffix, static_cast<size_t>(driver.section_name_end - driver.section_suffix), "%03d",
                  driver.section_file_counter);
}

// Expects total_pages as apply_copies left it, with copies multiplied in. A longer document still
// qualifies when every page goes to a file of its own.
bool epsf_possible() {
    bool one_page = section_state.total_pages <= 1 || (settings.separate_files && settings.section_size == 1);
    return settings.paper_format == nullptr && !settings.landscape && !settings.manual_feed &&
           settings.collated_copies <= 1 && settings.uncollated_copies <= 1 && !settings.crop_marks &&
           driver.dvi_name[0] != '\0' && one_page;
}

const char* program_base_name(const char* called_as) {
    // Messages say "quorv: ...", not "/usr/local/bin/quorv: ...".
    const char* separator = platform::last_separator(called_as);
    return separator != nullptr ? separator + 1 : called_as;
}

void run_converter(int argc, char** argv) {
    // The temporary files of hyperlink mode go when the run ends, however it ends.
    struct TemporaryFiles {
        ~TemporaryFiles() {
            discard_unfinished_output();
            remove_hyperlink_files();
        }
    } temporary_files;
    program_name = argc > 0 ? program_base_name(argv[0]) : "quorv";
    driver.argument_count = argc;
    driver.argument_words = argv;
    early_long_options(argc, argv);
    early_debug_option(argc, argv);
    early_secure_option(argc, argv);
    init_run_defaults();

    setup_paths(0);
    read_config("config.ps");
    read_config(nullptr);
    option_passes(argc, argv);
    finish_paper_size_order();
    setup_paths(1);
    complete_font_map();

    if (!settings.quiet) print_banner();
    open_dvi_file();
    choose_output_name();
    if (debugging(D_PATHS)) dump_paths(driver.dvi_name, settings.output_name, section_state.swmem);
    if (settings.config_message != nullptr && settings.config_message[0] != '\0')
        report_error(settings.config_message);
    header_accounting_state = HeaderAccounting::charge_all;
    add_header(settings.compress ? "texc.pro" : "tex.pro");

    // The name as given goes into the document, so that the same command
    // gives the same document in every directory.
    if (driver.dvi_name[0] != '\0') {
        dvi_state.dvi_path = driver.dvi_name;
    } else if (settings.filter || driver.dvi_from_stdin) {
        dvi_input.stream = stdin;
    } else {
        // Nothing to convert is a failed command, not a success.
        print_usage();
        end_run(1);
    }
    reset_color_state();
    if (dvi_is_named_pipe)
        report_error(format_error("! DVI file %s must not be a named pipe (- reads standard input)",
                                  printable(driver.dvi_name).c_str()));
    if (dvi_input.stream == nullptr)
        report_error(format_error("! DVI file %s can't be opened: %s", printable(driver.dvi_name).c_str(),
                                  dvi_open_error.c_str()));
    load_dvi();

    open_font_libraries();
    section_state.swmem = clamp_to_int32(static_cast<double>(section_state.swmem) + section_state.fontmem);
    if (settings.maxdrift < 0) settings.maxdrift = default_drift(settings.hres);
    if (settings.vmaxdrift < 0) settings.vmaxdrift = default_drift(settings.vres);

    if (settings.conserve_memory) page_list_prescan();
    run_prescan();
    ask_about_missing_fonts();
    add_optional_prologues();
    apply_copies();
    if (settings.try_epsf && !epsf_possible()) {
        report_error("Can't make it EPSF, sorry");
        settings.try_epsf = false;
    }

    epsf_box_for_section = section_epsf_box;
    if (settings.hyperlink) open_hyperlink_file("head.tmp", false);
    if (!settings.separate_files) start_document(section_state.sections);
    section_loop();
    if (!settings.quiet) {
        progress_print("\n");
        progress_column = 0;
    }
    // The last line a user reads says what the document lacks.
    report_missing_fonts();
    if (debugging(D_MEM)) debug_print("Total memory allocated:  %d\n", allocated_total);
}

// The console streams also return to stdin and stderr, so a test has to swap them after this call.
void reset_driver_for_tests() {
    settings = Settings{};
    driver = DriverState{};
    section_state = SectionState{};
    header_accounting_state = HeaderAccounting::collecting;
    prologue_needs = PrologueNeeds{};
    dvi_input = DviInput{};
    reset_messages();
}

void reset_run_state() {
    if (dvi_input.stream != nullptr && dvi_input.stream != stdin) std::fclose(dvi_input.stream);
    reset_driver_for_tests();
    paths = PathSettings{};
    dvi_state = DviState{};
    fonts = FontState{};
    render_links = RenderLinkState{};
    out = OutputState{};
    hh = vv = 0;
    copy_mode = CopyMode::header;
    reset_config_state();
    reset_file_search();
    reset_paper();
    reset_document();
    reset_headers();
    reset_standard_dpis();
    reset_font_generation();
    reset_font_libraries();
    reset_pk_state();
    reset_download_state();
    reset_font_map();
    reset_glyph_names();
    reset_missing_fonts();
    reset_tfm_state();
    reset_color_state();
    reset_figure_fonts();
    reset_bounding_box();
    reset_zq_points();
    reset_t1part();
    reset_specials();
    reset_line_specials();
    reset_tpic_state();
    reset_hyperlinks();
}

}  // namespace quorv
