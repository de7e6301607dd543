// Writes DVI files byte by byte from a readable description, so that a test
// shows the fault it is about:
//
//   DviBuilder dvi;
//   dvi.preamble().font_def(0, "cmr10").page(1).font(0).chars("Hi").eop().postamble();
//
// Every command method appends exactly the command named; the moves choose
// the shortest operand size. page() writes bop with the counters and the back
// pointer to the previous page; postamble() writes post, the font
// definitions again, post_post and the trailing 223 bytes.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quorv {
struct FontDescriptor;
}

namespace quorv::test {

class DviBuilder {
public:
    static constexpr int32_t tex_num = 25400000, tex_den = 473628672;

    DviBuilder& preamble(const std::string& comment = "test", int32_t mag = 1000, int32_t num = tex_num,
                         int32_t den = tex_den, int id = 2);
    DviBuilder& font_def(int32_t number, const std::string& name, int32_t scaled_size = 655360,
                         int32_t design_size = 655360, uint32_t checksum = 0, const std::string& area = "");
    // bop c0..c9 p: count0 first, the other counters default to 0.
    DviBuilder& page(int32_t count0, std::array<int32_t, 9> others = {});
    DviBuilder& eop();
    DviBuilder& set_char(int code);         // set_char_0..127 or set1
    DviBuilder& put_char(int code);         // put1
    DviBuilder& chars(const std::string& text);  // one set_char per byte
    DviBuilder& set_rule(int32_t height, int32_t width);
    DviBuilder& put_rule(int32_t height, int32_t width);
    DviBuilder& right(int32_t d);
    DviBuilder& w(int32_t d);
    DviBuilder& w0();
    DviBuilder& x(int32_t d);
    DviBuilder& x0();
    DviBuilder& down(int32_t d);
    DviBuilder& y(int32_t d);
    DviBuilder& y0();
    DviBuilder& z(int32_t d);
    DviBuilder& z0();
    DviBuilder& push();
    DviBuilder& pop();
    DviBuilder& font(int32_t number);       // fnt_num_0..63 or fnt1..fnt4
    DviBuilder& special(const std::string& text);
    DviBuilder& nop();
    DviBuilder& byte(int b);                // any raw byte
    DviBuilder& u32(uint32_t v);
    DviBuilder& postamble();

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Byte positions just after the bop of each page, as the passes see them.
    const std::vector<long>& page_positions() const { return page_positions_; }
    long size() const { return static_cast<long>(bytes_.size()); }

private:
    void be(uint32_t v, int n);
    void sized(int base, int32_t v);  // opcode base+n-1 with an n-byte signed operand
    struct FontDef {
        int32_t number, scaled, design;
        uint32_t checksum;
        std::string area, name;
    };
    void write_font_def(const FontDef& f);
    std::vector<uint8_t> bytes_;
    std::vector<FontDef> fonts_;
    std::vector<long> page_positions_;
    long last_bop_ = -1;
    int32_t num_ = tex_num, den_ = tex_den, mag_ = 1000;
    int depth_ = 0, max_depth_ = 0;
};

// Points the DVI readers at a memory copy of `bytes` while it lives.
class DviStream {
public:
    explicit DviStream(const std::vector<uint8_t>& bytes);
    ~DviStream();
    DviStream(const DviStream&) = delete;
    DviStream& operator=(const DviStream&) = delete;

private:
    std::vector<uint8_t> bytes_;
    std::FILE* file_;
};

// How a pass over `bytes` ended: the run's end status (none when it
// returned) and the messages it printed.
struct DviOutcome {
    std::optional<int> status;
    std::string messages;
};
DviOutcome run_on_dvi(const std::vector<uint8_t>& bytes, void (*body)());

// A fresh run (reset_run_state) with the settings of the DVI pass tests:
// quiet, drift limits 3 at 300 dpi.
void reset_dvi_run();

// A bitmap font made in memory and bound to DVI font number `number`, as the
// font definitions and loaders would leave it: every character available,
// `tfm_width` DVI units and `pixel_width` pixels wide, downloaded as font 1.
FontDescriptor* make_font(int32_t number, int32_t tfm_width, int pixel_width, int32_t scaled_size = 655360);
// A raster block of the short PK form for a character of width x height.
uint8_t* make_raster(int width, int height);
// A virtual font bound to `number` whose local font list holds `base` under
// local number 0 (or nothing when base is null).
FontDescriptor* make_virtual_font(int32_t number, FontDescriptor* base, int32_t scaled_size = 655360);
// Gives character `code` of a virtual font its packet (the DVI commands).
void set_packet(FontDescriptor* vf, int code, const std::vector<uint8_t>& commands, int32_t tfm_width,
                int pixel_width);

}  // namespace quorv::test
