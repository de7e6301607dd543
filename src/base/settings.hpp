// The process-wide settings made by the command line and the configuration
// files. Each field's meaning belongs to the code that consumes it; defaults
// are the values before any configuration file is read.
#pragma once
#include <cstdint>
#include <vector>

namespace quorv {

struct PageRange {
    int32_t low;
    int32_t high;
};

enum class MagRule { from_dvi, override_dvi, multiply_dvi };

struct Settings {
    // Page selection.
    int first_page = 0, first_seq = 0;
    bool first_page_given = false;
    int last_page = 0, last_seq = 0;
    bool last_page_given = false;
    bool absolute_numbers = false;      // '=' before a page number
    std::vector<PageRange> page_list;   // -pp, newest range first
    bool page_list_given = false;
    bool odd_only = false;              // -A
    bool even_only = false;             // -B
    int max_pages = 100000;             // -n
    bool reverse = false;               // -r

    // Copies.
    int page_copies = 1;                // -b
    int uncollated_copies = 1;          // -c
    int collated_copies = 1;            // -C

    // Device.
    int hres = 300, vres = 300;         // -D, -X, -Y
    int maxdrift = -1, vmaxdrift = -1;  // -e; negative until computed from the resolutions
    MagRule mag_rule = MagRule::from_dvi;
    double mag_option = 0;              // value of -x or -y

    // Output.
    const char* output_name = "";       // -o; empty means derived or standard output
    bool filter = false;                // -f
    bool send_ctrl_d = false;           // -F
    bool send_headers = true;           // cleared by -h -
    bool separate_files = false;        // -i
    bool several_sections_in_one_file = false;
    int section_size = 0;               // -S, 0 is no limit
    bool try_epsf = false;              // -E
    bool no_comments = false;           // -N
    bool remove_comments = false;       // -K
    bool save_restore = false;          // -s
    bool quiet = false;                 // -q
    bool secure = false;                // -R
    bool hyperlink = false;             // -z

    // Paper.
    const char* paper_format = nullptr; // -t
    bool landscape = false;
    int32_t paper_width = 0, paper_height = 0;  // -T, scaled points
    int32_t hoffset = 0, voffset = 0;            // -O, scaled points
    bool crop_marks = false;            // -k
    bool manual_feed = false;           // -m

    // Fonts.
    bool conserve_memory = false;       // -a
    bool partial_download = true;       // -j
    bool compress = false;              // -Z
    bool no_string_trick = false;       // -U
    bool ps_fonts_as_bitmaps = false;   // -V
    bool bitmap_glyph_names = true;     // configuration g: bitmap glyphs named by their encoding
    bool no_font_generation = false;    // -M
    const char* mf_mode = nullptr;      // -mode, configuration M
    const char* job_file_name = nullptr;  // -pj, -pv
    const char* font_map_name = "psfonts.map";  // configuration p
    std::vector<int> last_resort_sizes = {32000};  // configuration R, ends with 32000

    // Configuration and start-up.
    const char* printer_name = nullptr; // -P
    bool interactive = false;           // --
    bool suppress_printer_lookup = false;
    const char* config_message = nullptr;  // configuration W
    int debug_option_changes = 0;       // -d words that changed the mask after start-up
};

extern Settings settings;

}  // namespace quorv
