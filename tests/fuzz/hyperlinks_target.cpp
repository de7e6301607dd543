// Fuzzing the html: specials of hyperlink mode together with the renderer's
// link events: each line of the input is one step, its first byte saying
// what happens (a special, a push or pop with a position, a vertical move, a
// character, a page or section boundary), and the run ends with the merge of
// head.tmp and body.tmp. Broken specials end with their message; no name is
// looked up that was never stored, nothing reads past its text, and every
// number of the merged document is one PostScript reads
// (fuzz/postscript_check.hpp).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.hpp"
#include "base/settings.hpp"
#include "driver/run.hpp"
#include "passes/render.hpp"
#include "output/output_stream.hpp"
#include "fuzz/postscript_check.hpp"
#include "resources/hyperlinks.hpp"

using namespace quorv;

namespace {

// The run's directory, removed at exit with the output written into it.
char work_pattern[] = "/tmp/quorv-fuzz-hyperlinks-XXXXXX";
char output_path[sizeof work_pattern + 8];

const char* output_name() {
    static bool made = [] {
        if (mkdtemp(work_pattern) == nullptr) std::abort();
        std::snprintf(output_path, sizeof output_path, "%s/out.ps", work_pattern);
        std::atexit([] {
            unlink(output_path);
            rmdir(work_pattern);
        });
        return true;
    }();
    (void)made;
    return output_path;
}

// An html: special's text as the dispatcher hands it over: the first six
// characters in lower case.
void special(std::string text) {
    for (size_t i = 0; i < text.size() && i < 6; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    html_special(copy.data());
}

// A position from two bytes of the step: pixels within a page and a little
// beyond its edges.
int32_t position(const std::string& step, size_t at) {
    if (step.size() <= at) return 0;
    return (static_cast<unsigned char>(step[at]) - 64) * 37;
}

void run_step(const std::string& step) {
    if (step.empty()) return;
    switch (step[0]) {
    case '[':
        ++render_links.push_level;
        hyperlink_event(LinkEvent::push);
        break;
    case ']':
        render_links.pop_hh = hh;
        render_links.pop_vv = vv;
        if (render_links.push_level > 0) --render_links.push_level;
        hh = position(step, 1);
        vv = position(step, 2);
        hyperlink_event(LinkEvent::pop);
        break;
    case 'v':
        vv = position(step, 1);
        hyperlink_event(LinkEvent::vertical_move);
        break;
    case 'c':
        hh = position(step, 1);
        hyperlink_event(LinkEvent::before_mark);
        break;
    case 'p':
        hyperlink_event(LinkEvent::page_end);
        render_links = RenderLinkState{};
        hyperlink_event(LinkEvent::page_start);
        break;
    case 's':
        hyperlink_event(LinkEvent::section_start);
        hyperlink_event(LinkEvent::page_start);
        break;
    default:
        hyperlink_before_special();
        special(step.substr(1));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    static bool started = [] {
        reset_run_state();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    reset_hyperlinks();
    settings = Settings{};
    settings.quiet = true;
    settings.hyperlink = true;
    settings.hres = 300;
    settings.vres = options & 1 ? 600 : 300;
    settings.output_name = output_name();
    setenv("TMPDIR", work_pattern, 1);
    diag = sink;
    render_links = RenderLinkState{};
    hh = vv = 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : text)
        if (c == 0) c = ' ';
    bool merged = false;
    try {
        open_hyperlink_file("head.tmp", false);
        std::fclose(out.stream);
        out.stream = nullptr;
        open_hyperlink_file("body.tmp", false);
        hyperlink_event(LinkEvent::section_start);
        hyperlink_event(LinkEvent::page_start);
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            run_step(text.substr(start, end - start));
            start = end + 1;
        }
        hyperlink_event(LinkEvent::page_end);
        merge_hyperlink_files();
        merged = true;
    } catch (const RunEnded&) {
    }
    if (out.stream != nullptr && out.stream != sink) std::fclose(out.stream);
    out.stream = nullptr;
    if (merged) {
        std::string document;
        if (std::FILE* f = std::fopen(output_name(), "rb")) {
            char buffer[16384];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) document.append(buffer, n);
            std::fclose(f);
        }
        fuzz::check_postscript_numbers(document);
        fuzz::keep_postscript_sample(document, "hyperlinks");
    }
    attach_output(sink);
    remove_hyperlink_files();
    diag = stderr;
    return 0;
}
