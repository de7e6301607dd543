// Hyperlink mode (-z): html: specials become link annotations and a target
// dictionary. The dictionary is known only after the last page, so the
// header, prolog and setup are written into head.tmp and the pages into
// body.tmp (output/hyperlink_files), and the two are merged into the output
// at the end.
#include "resources/hyperlinks.hpp"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/limits.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
#include "dvi/dvi_input.hpp"
#include "output/document.hpp"
#include "output/output_stream.hpp"
#include "output/headers.hpp"

namespace quorv {

RenderLinkState render_links;

namespace {

constexpr int table_buckets = 1223;

struct LinkRecord {
    double x1 = 0, y1 = 0;
    double x2 = -1, y2 = -1;
    int border[5] = {1, 1, 1, 3, 3};
    int page = 0;
    double color[3] = {0, 0, 1};
    const char* name = nullptr;
};

struct LinkNode {
    LinkNode* next;
    const char* key;
    LinkRecord* record;
};

struct LinkTable {
    LinkNode* buckets[table_buckets] = {};
    int count = 0;
};

enum class AnchorKind { href, name };
constexpr int anchor_kinds = 2;

// What the open anchor makes: a link box (href) and a target (name); an
// anchor may be both. `record` is the box being drawn, null between boxes.
struct OpenPart {
    const char* name = nullptr;
    LinkRecord* record = nullptr;
};

// Whether a page begins inside an anchor, in the document's order, and the
// anchor's names: pages printed in another order (-r, a page range) carry
// no anchor from the page printed before them.
struct PageAnchor {
    bool inside = false;
    bool has[anchor_kinds] = {};
    std::string names[anchor_kinds];
};

struct HyperlinkState {
    LinkTable targets;
    LinkTable links;
    bool inside_anchor = false;
    OpenPart open[anchor_kinds];
    int anchor_level = 0;
    bool box_interrupted = false;
    int page = 0;                     // ordinal of the page within the section
    bool page_ended_in_anchor = false;
    bool moved_in_anchor = false;
    // The anchors as the prescan follows them, page by page.
    PageAnchor prescan;
    std::unordered_map<long, PageAnchor> page_anchors;
    // Every block of the tables, kept for the whole run and released only
    // when the state is put back to a fresh run's (tests, fuzzing).
    std::vector<void*> blocks;
};
HyperlinkState links;

void* table_alloc(long size) {
    void* block = checked_alloc(size);
    links.blocks.push_back(block);
    return block;
}

unsigned bucket_of(const char* name) {
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = h * 31 + *p;
    return h % table_buckets;
}

char* copy_text(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(table_alloc(static_cast<long>(n + 1)));
    std::memcpy(copy, text, n + 1);
    return copy;
}

LinkRecord* lookup(const LinkTable& table, const char* name) {
    for (LinkNode* n = table.buckets[bucket_of(name)]; n != nullptr; n = n->next)
        if (std::strcmp(n->key, name) == 0) return n->record;
    return nullptr;
}

void store(LinkTable& table, LinkRecord* record) {
    LinkNode* node = static_cast<LinkNode*>(table_alloc(sizeof(LinkNode)));
    unsigned b = bucket_of(record->name);
    *node = LinkNode{table.buckets[b], record->name, record};
    table.buckets[b] = node;
    ++table.count;
}

LinkTable& table_of(AnchorKind kind) { return kind == AnchorKind::href ? links.links : links.targets; }
int index_of(AnchorKind kind) { return kind == AnchorKind::href ? 0 : 1; }
AnchorKind kind_of(int index) { return index == 0 ? AnchorKind::href : AnchorKind::name; }

// Pixel positions (from the DVI origin, offsets included) in points on a
// 792-point page whose origin lies one inch in from the top left corner.
double x_points(int32_t h) { return 72.0 * h / settings.hres + 72.0; }
double y_points(int32_t v) { return 792.0 - 72.0 * v / settings.vres - 72.0; }

// A name inside a PostScript string: parentheses and backslashes are
// escaped, bytes outside printable ASCII written in octal, so that no name
// can end the string early or break the line.
void append_escaped(std::string& s, const char* name) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        unsigned char c = *p;
        if (c == '(' || c == ')' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            s += octal;
        } else {
            s += static_cast<char>(c);
        }
    }
}

void append_format(std::string& s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_format(std::string& s, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) s.append(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

void append_box(std::string& s, const LinkRecord& r) {
    append_format(s, "[[%.0f %.0f %.0f %.0f] [%i %i %i [%i %i]] [%.0f %.0f %.0f]]", r.x1, r.y1, r.x2, r.y2,
                  r.border[0], r.border[1], r.border[2], r.border[3], r.border[4], r.color[0], r.color[1],
                  r.color[2]);
}

// The annotation of a finished link box: the external form names a URI,
// the internal form (a name beginning with '#') a target of the document.
void write_annotation(const LinkRecord* r, AnchorKind kind) {
    if (kind != AnchorKind::href) return;
    if (r == nullptr) {
        report_error("Null pointer, oh no!");
        return;
    }
    std::string s;
    if (r->name[0] != '#') {
        s += " ";
        append_box(s, *r);
        s += " (";
        append_escaped(s, r->name);
        s += ") pdfm ";
    } else {
        s += " (";
        append_escaped(s, r->name);
        s += ") ";
        append_box(s, *r);
        s += " pdfm ";
    }
    emit_token(s.c_str());
}

// A new box of the open anchor's part `kind` starts at the current position.
void start_box(const char* name, AnchorKind kind) {
    LinkRecord* r = static_cast<LinkRecord*>(table_alloc(sizeof(LinkRecord)));
    *r = LinkRecord{};
    r->name = name;
    r->x1 = x_points(hh);
    r->y1 = y_points(vv) - 2;
    r->page = links.page;
    store(table_of(kind), r);
    links.open[index_of(kind)] = OpenPart{name, r};
    links.anchor_level = render_links.push_level;
}

bool anchor_has_parts() { return links.open[0].name != nullptr || links.open[1].name != nullptr; }

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

// One attribute of an opening anchor: href="..." or name="..." (the
// keyword all lower or all upper case), its kind and value into `kind` and
// `value`. Returns where reading goes on, or null with the reason in `why`.
const char* parse_attribute(const char* p, AnchorKind* kind, std::string* value, const char** why, bool* cut) {
    if (std::strncmp(p, "href", 4) == 0 || std::strncmp(p, "HREF", 4) == 0) {
        *kind = AnchorKind::href;
    } else if (std::strncmp(p, "name", 4) == 0 || std::strncmp(p, "NAME", 4) == 0) {
        *kind = AnchorKind::name;
    } else {
        *why = "Not valid href or name html reference";
        return nullptr;
    }
    p = skip_blanks(p + 4);
    if (*p != '=') {
        *why = "No equal sign";
        return nullptr;
    }
    p = skip_blanks(p + 1);
    if (*p != '"') {
        *why = "Improper href. Missing opening double quote";
        return nullptr;
    }
    const char* start = ++p;
    const char* close = std::strchr(start, '"');
    if (close == nullptr) {
        *why = "Improper href. Missing closing double quote";
        return nullptr;
    }
    value->assign(start, static_cast<size_t>(close - start));
    // A target's name, and the name an internal link gives after its '#',
    // become PostScript names, which cannot be longer; an external link is
    // a string of any length.
    const size_t limit = limits::max_link_name_length + ((*kind == AnchorKind::href && (*value)[0] == '#') ? 1 : 0);
    *cut = (*kind == AnchorKind::name || (*value)[0] == '#') && value->size() > limit;
    if (*cut) value->resize(limit);
    return close + 1;
}

// Reads one attribute and starts its box; null after printing why the
// attribute cannot be read.
const char* read_attribute(const char* p) {
    AnchorKind kind;
    std::string name;
    const char* why = nullptr;
    bool cut = false;
    const char* next = parse_attribute(p, &kind, &name, &why, &cut);
    if (next == nullptr) {
        report_error(why);
        return nullptr;
    }
    if (cut)
        report_error(format_error("html: name longer than %d characters cut: %.40s...", limits::max_link_name_length,
                                  name.c_str()));
    // One link and one target per anchor: a second href (or name) is refused.
    if (links.open[index_of(kind)].record != nullptr) report_error("!HTML string contains more than one href");
    start_box(copy_text(name.c_str()), kind);
    return next;
}

// Ends the boxes of the open anchor at (h, v) and writes the annotation of
// its link; an anchor opened without an href or a name has no box.
void end_boxes(int32_t h, int32_t v) {
    if (!anchor_has_parts()) report_error("!Null lookup");
    for (int i = 0; i < anchor_kinds; ++i) {
        LinkRecord* r = links.open[i].record;
        if (r == nullptr) continue;
        r->x2 = x_points(h);
        r->y2 = y_points(v) + 10;
        write_annotation(r, kind_of(i));
        links.open[i].record = nullptr;
    }
}

void close_anchor() {
    if (!links.inside_anchor) {
        report_error("In html, /A found without previous A");
        return;
    }
    links.inside_anchor = false;
    end_boxes(hh, vv);
    links.open[0] = links.open[1] = OpenPart{};
}

// The box that a line end interrupted (or a page end) starts again; an
// anchor without a name has no box to go on with.
void continue_box() {
    links.box_interrupted = false;
    for (int i = 0; i < anchor_kinds; ++i)
        if (links.open[i].name != nullptr) start_box(links.open[i].name, kind_of(i));
}

// Closes the current boxes at (h, v) and writes the annotation; the anchor
// stays open and its next box starts later.
void interrupt_box(int32_t h, int32_t v) {
    links.box_interrupted = true;
    end_boxes(h, v);
}

// What waits for the next character, special or push.
void complete_pending(bool page_events) {
    if (page_events && links.page_ended_in_anchor) {
        links.page_ended_in_anchor = false;
        continue_link_on_new_page();
    }
    if (links.moved_in_anchor) {
        links.moved_in_anchor = false;
        restart_link_box();
    }
}

// A page begins: with the anchor that was open where the page stands in
// the document, whichever page was printed before it.
void take_page_anchor() {
    if (links.page_anchors.empty() || dvi_input.stream == nullptr) return;  // no prescan has run
    auto found = links.page_anchors.find(dvi_tell());
    if (found == links.page_anchors.end()) return;  // a page the prescan did not see
    const PageAnchor& a = found->second;
    links.inside_anchor = a.inside;
    links.page_ended_in_anchor = a.inside;
    links.moved_in_anchor = false;
    links.box_interrupted = false;
    // The table of page anchors no longer changes once pages are written.
    for (int i = 0; i < anchor_kinds; ++i)
        links.open[i] = OpenPart{a.inside && a.has[i] ? a.names[i].c_str() : nullptr, nullptr};
}

}  // namespace

void continue_link_on_new_page() { continue_box(); }

void restart_link_box() {
    if (links.box_interrupted) continue_box();
}

void break_link_box() { interrupt_box(render_links.pop_hh, render_links.pop_vv); }

void hyperlink_before_special() { complete_pending(true); }

void hyperlink_event(LinkEvent event) {
    switch (event) {
    case LinkEvent::section_start:
        links.page = 0;
        break;
    case LinkEvent::page_start:
        ++links.page;
        take_page_anchor();
        break;
    case LinkEvent::before_mark:
        complete_pending(true);
        break;
    case LinkEvent::push:
        complete_pending(false);
        break;
    case LinkEvent::pop:
        if (links.inside_anchor && hh < render_links.pop_hh - 30 && render_links.push_level > 0 &&
            links.anchor_level > render_links.push_level)
            break_link_box();
        break;
    case LinkEvent::vertical_move:
        if (links.inside_anchor) links.moved_in_anchor = true;
        break;
    case LinkEvent::page_end:
        if (links.inside_anchor) links.page_ended_in_anchor = true;
        break;
    }
}

void prescan_html_special(const char* text) {
    PageAnchor& a = links.prescan;
    const char* p = skip_blanks(text);
    if (*p == 'a' || *p == 'A') {
        if (a.inside) return;
        PageAnchor opened;
        opened.inside = true;
        for (p = skip_blanks(p + 1); *p != 0; p = skip_blanks(p)) {
            AnchorKind kind;
            std::string name;
            const char* why = nullptr;
            bool cut = false;
            p = parse_attribute(p, &kind, &name, &why, &cut);
            // The page says what is wrong when it is printed.
            if (p == nullptr) return;
            opened.has[index_of(kind)] = true;
            opened.names[index_of(kind)] = name;
        }
        a = opened;
    } else if (p[0] == '/' && (p[1] == 'a' || p[1] == 'A')) {
        a = PageAnchor{};
    }
}

void prescan_page_begins() {
    // A page scanned again (for a section of its own) starts as it did the
    // first time.
    if (dvi_input.stream == nullptr) return;
    auto [entry, made] = links.page_anchors.try_emplace(dvi_tell(), links.prescan);
    if (!made) links.prescan = entry->second;
}

void html_special(char* text) {
    const char* p = skip_blanks(text);
    if (*p == 'a' || *p == 'A') {
        links.box_interrupted = false;
        if (links.inside_anchor) {
            report_error("previous html not closed with /A");
            return;
        }
        links.inside_anchor = true;
        // The names of an earlier anchor are not this one's.
        links.open[0] = links.open[1] = OpenPart{};
        p = skip_blanks(p + 1);
        while (*p != 0) {
            p = read_attribute(p);
            if (p == nullptr) {
                report_error("Bad HMTL:");
                report_error(text);
                report_error("!");
            }
            p = skip_blanks(p);
        }
    } else if (p[0] == '/' && (p[1] == 'a' || p[1] == 'A')) {
        close_anchor();
    } else {
        report_error("No A in html special");
        report_error(text);
    }
}

void merge_hyperlink_files() {
    if (out.stream != nullptr) std::fclose(out.stream);
    out.stream = nullptr;
    open_hyperlink_file("head.tmp", true);
    std::FILE* head = out.stream;

    for (int b = 0; b < table_buckets; ++b) {
        for (LinkNode* n = links.links.buckets[b]; n != nullptr; n = n->next) {
            const char* name = n->record->name;
            if (name[0] != '#') continue;
            if (lookup(links.targets, name + 1) == nullptr) {
                report_error("Oh no, link not found in target hashtable");
                report_error(name);
                report_error("In html, /A found without previous A");
            }
        }
    }

    // The entries are put into the dictionary without opening it: a target
    // named like an operator the text goes on with (end, def, dup) would
    // otherwise stand for that operator as soon as it is defined.
    // The setup's TeXDict is ended first: the pages find HPSdict and TeXDict
    // above it, as every later section of the file begins them, and the
    // trailer ends those two.
    std::fprintf(head, "end\nHPSdict begin\n");
    std::fprintf(head, "/TargetAnchors\n");
    std::fprintf(head, "%i dict\n", links.targets.count);
    for (int b = 0; b < table_buckets; ++b) {
        for (LinkNode* n = links.targets.buckets[b]; n != nullptr; n = n->next) {
            const LinkRecord& r = *n->record;
            double view = std::round(r.y1) + 200;
            if (!(view >= 198)) view = 198;  // also a NaN
            if (view > 792) view = 792;
            std::string s = "dup (";
            append_escaped(s, r.name);
            append_format(s, ") [%i [%.0f %.0f %.0f %.0f] %i] put\n", r.page, r.x1, r.y1, r.x2, r.y2,
                          static_cast<int>(view));
            std::fputs(s.c_str(), head);
        }
    }
    std::fprintf(head, "targetdump-hook def\n");
    std::fprintf(head, "TeXDict begin\n");
    std::fprintf(head, "%%%%EndSetup\n");
    std::fclose(head);
    out.stream = nullptr;

    open_output();
    suppress_procset_comments = true;
    settings.remove_comments = false;
    append_hyperlink_file("head.tmp");
    append_hyperlink_file("body.tmp");
    // With a file per section each file holds its own targets, and a link
    // is checked once, in the file that holds it.
    links.links = LinkTable{};
    links.targets = LinkTable{};
}

void reset_hyperlinks() {
    remove_hyperlink_files();
    for (void* block : links.blocks) std::free(block);
    links = HyperlinkState{};
}

}  // namespace quorv
