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
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "config/file_search.hpp"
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

struct HyperlinkState {
    LinkTable targets;
    LinkTable links;
    bool inside_anchor = false;
    const char* current_name = nullptr;
    AnchorKind current_kind = AnchorKind::href;
    int anchor_level = 0;
    bool box_interrupted = false;
    int href_count = 0;
    int page = 0;                     // ordinal of the page within the section
    bool page_ended_in_anchor = false;
    bool moved_in_anchor = false;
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
    // An anchor opened without attributes names no record.
    if (name == nullptr) return nullptr;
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

// A new box of the current anchor starts at the current position.
void start_box(const char* name, AnchorKind kind) {
    if (links.href_count > 0) report_error("!HTML string contains more than one href");
    ++links.href_count;
    LinkRecord* r = static_cast<LinkRecord*>(table_alloc(sizeof(LinkRecord)));
    *r = LinkRecord{};
    r->name = name;
    r->x1 = x_points(hh);
    r->y1 = y_points(vv) - 2;
    r->page = links.page;
    store(table_of(kind), r);
    links.current_name = name;
    links.current_kind = kind;
    links.anchor_level = render_links.push_level;
}

const char* skip_blanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

// One attribute of an opening anchor: href="..." or name="..." (the
// keyword all lower or all upper case). Returns where reading goes on, or
// null after printing why the attribute cannot be read.
const char* read_attribute(const char* p) {
    AnchorKind kind;
    if (std::strncmp(p, "href", 4) == 0 || std::strncmp(p, "HREF", 4) == 0) {
        kind = AnchorKind::href;
    } else if (std::strncmp(p, "name", 4) == 0 || std::strncmp(p, "NAME", 4) == 0) {
        kind = AnchorKind::name;
    } else {
        report_error("Not valid href or name html reference");
        return nullptr;
    }
    p = skip_blanks(p + 4);
    if (*p != '=') {
        report_error("No equal sign");
        return nullptr;
    }
    p = skip_blanks(p + 1);
    if (*p != '"') {
        report_error("Improper href. Missing opening double quote");
        return nullptr;
    }
    const char* value = ++p;
    const char* close = std::strchr(value, '"');
    if (close == nullptr) {
        report_error("Improper href. Missing closing double quote");
        return nullptr;
    }
    std::string name(value, static_cast<size_t>(close - value));
    start_box(copy_text(name.c_str()), kind);
    return close + 1;
}

// The record of the current anchor's box; an anchor opened without an href
// or a name has none.
LinkRecord* current_record() {
    if (links.current_name == nullptr) return nullptr;
    return lookup(table_of(links.current_kind), links.current_name);
}

void close_anchor() {
    if (!links.inside_anchor) {
        report_error("In html, /A found without previous A");
        return;
    }
    links.inside_anchor = false;
    LinkRecord* r = current_record();
    if (r == nullptr) report_error("!Null lookup");
    r->x2 = x_points(hh);
    r->y2 = y_points(vv) + 10;
    write_annotation(r, links.current_kind);
}

// The box that a line end interrupted (or a page end) starts again; an
// anchor without a name has no box to go on with.
void continue_box() {
    links.box_interrupted = false;
    if (links.current_name != nullptr) start_box(links.current_name, links.current_kind);
}

// Closes the current box at (h, v) and writes its annotation; the anchor
// stays open and its next box starts later.
void interrupt_box(int32_t h, int32_t v) {
    links.box_interrupted = true;
    --links.href_count;
    LinkRecord* r = current_record();
    if (r == nullptr) report_error("!Null lookup");
    r->x2 = x_points(h);
    r->y2 = y_points(v) + 10;
    write_annotation(r, links.current_kind);
}

// What waits for the next character, special or push.
void complete_pending(bool page_events) {
    if (page_events && links.page_ended_in_anchor) {
        links.page_ended_in_anchor = false;
        --links.href_count;
        continue_link_on_new_page();
    }
    if (links.moved_in_anchor) {
        links.moved_in_anchor = false;
        restart_link_box();
    }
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

void html_special(char* text) {
    links.href_count = 0;
    const char* p = skip_blanks(text);
    if (*p == 'a' || *p == 'A') {
        links.box_interrupted = false;
        if (links.inside_anchor) {
            report_error("previous html not closed with /A");
            return;
        }
        links.inside_anchor = true;
        // The name of an earlier anchor is not this one's.
        links.current_name = nullptr;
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
    std::fprintf(head, "HPSdict begin\n");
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
}

void reset_hyperlinks() {
    remove_hyperlink_files();
    for (void* block : links.blocks) std::free(block);
    links = HyperlinkState{};
}

}  // namespace quorv
