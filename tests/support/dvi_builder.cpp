#include "support/dvi_builder.hpp"

#include <algorithm>
#include <new>

#include "driver/run.hpp"
#include "base/messages.hpp"
#include "base/settings.hpp"
#include "dvi/dvi_input.hpp"
#include "fonts/font_records.hpp"
#include "support/capture.hpp"

namespace quorv::test {

namespace {
// Fixture records live as the run's own records do: in memory the run keeps
// to its end, so that the leak check sees them after a reset.
template <class Record>
void* kept() {
    return checked_alloc(static_cast<long>(sizeof(Record)));
}
}  // namespace

// Appends the low n bytes of v, most significant first, for n up to 4; higher bytes are dropped.
// be(300, 2) appends 01 2C in hex.
void DviBuilder::be(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The limits are the two's complement ranges: 127 fits one byte, but 128 needs two, because a
// single byte 80 in hex would be read back as -128.
static int signed_size(int32_t v) {
    if (v >= -128 && v <= 127) return 1;
    if (v >= -32768 && v <= 32767) return 2;
    if (v >= -8388608 && v <= 8388607) return 3;
    return 4;
}

// The opcodes of one move family are consecutive by operand size, so the size picks the opcode.
// right(300) needs two bytes and gives 143 + 2 - 1 = 144, then 01 2C. Negative values keep their
// sign because the low bytes of the two's complement form are written.
void DviBuilder::sized(int base, int32_t v) {
    int n = signed_size(v);
    bytes_.push_back(static_cast<uint8_t>(base + n - 1));
    be(static_cast<uint32_t>(v), n);
}

DviBuilder& DviBuilder::preamble(const std::string& comment, int32_t mag, int32_t num, int32_t den, int id) {
    num_ = num;
    den_ = den;
    mag_ = mag;
    bytes_.push_back(247);
    bytes_.push_back(static_cast<uint8_t>(id));
    be(static_cast<uint32_t>(num), 4);
    be(static_cast<uint32_t>(den), 4);
    be(static_cast<uint32_t>(mag), 4);
    // The length field is a single byte, so the comment must not exceed 255 bytes.
    bytes_.push_back(static_cast<uint8_t>(comment.size()));
    bytes_.insert(bytes_.end(), comment.begin(), comment.end());
    return *this;
}

// Shared by font_def() and postamble(), so both copies of a definition are identical. The number
// is sized as unsigned: 300 takes two bytes and opcode 244, while a negative number takes the
// four-byte form, 246.
void DviBuilder::write_font_def(const FontDef& f) {
    uint32_t k = static_cast<uint32_t>(f.number);
    int n = k < 256 ? 1 : k < 65536 ? 2 : k < 16777216 ? 3 : 4;
    bytes_.push_back(static_cast<uint8_t>(243 + n - 1));
    be(k, n);
    be(f.checksum, 4);
    be(static_cast<uint32_t>(f.scaled), 4);
    be(static_cast<uint32_t>(f.design), 4);
    bytes_.push_back(static_cast<uint8_t>(f.area.size()));
    bytes_.push_back(static_cast<uint8_t>(f.name.size()));
    bytes_.insert(bytes_.end(), f.area.begin(), f.area.end());
    bytes_.insert(bytes_.end(), f.name.begin(), f.name.end());
}

DviBuilder& DviBuilder::font_def(int32_t number, const std::string& name, int32_t scaled_size, int32_t design_size,
                                 uint32_t checksum, const std::string& area) {
    FontDef f{number, scaled_size, design_size, checksum, area, name};
    write_font_def(f);
    fonts_.push_back(f);
    return *this;
}

DviBuilder& DviBuilder::page(int32_t count0, std::array<int32_t, 9> others) {
    long here = size();
    bytes_.push_back(139);
    // This position is one past the bop opcode, whereas the back pointer names the opcode itself.
    // For a bop at byte 100 the list gets 101 and the next page points back to 100.
    page_positions_.push_back(here + 1);
    be(static_cast<uint32_t>(count0), 4);
    for (int32_t c : others) be(static_cast<uint32_t>(c), 4);
    // The first page writes -1 here, the DVI mark for having no predecessor; last_bop_ may only be
    // updated afterwards, or the page would point to itself.
    be(static_cast<uint32_t>(last_bop_), 4);
    last_bop_ = here;
    // Each page starts with an empty stack, so a push left open on one page does not count on the
    // next. max_depth_ is kept, since the postamble states the maximum over the whole file.
    depth_ = 0;
    return *this;
}

DviBuilder& DviBuilder::eop() { return byte(140); }

DviBuilder& DviBuilder::set_char(int code) {
    // Codes 0 to 127 are opcodes in themselves; 200 has to be written as set1 followed by the byte
    // 200.
    if (code < 128) return byte(code);
    byte(128);
    return byte(code);
}

DviBuilder& DviBuilder::put_char(int code) {
    byte(133);
    return byte(code);
}

DviBuilder& DviBuilder::chars(const std::string& text) {
    for (unsigned char c : text) set_char(c);
    return *this;
}

DviBuilder& DviBuilder::set_rule(int32_t height, int32_t width) {
    byte(132);
    be(static_cast<uint32_t>(height), 4);
    be(static_cast<uint32_t>(width), 4);
    return *this;
}

DviBuilder& DviBuilder::put_rule(int32_t height, int32_t width) {
    byte(137);
    be(static_cast<uint32_t>(height), 4);
    be(static_cast<uint32_t>(width), 4);
    return *this;
}

DviBuilder& DviBuilder::right(int32_t d) { sized(143, d); return *this; }
DviBuilder& DviBuilder::w(int32_t d) { sized(148, d); return *this; }
DviBuilder& DviBuilder::w0() { return byte(147); }
DviBuilder& DviBuilder::x(int32_t d) { sized(153, d); return *this; }
DviBuilder& DviBuilder::x0() { return byte(152); }
DviBuilder& DviBuilder::down(int32_t d) { sized(157, d); return *this; }
DviBuilder& DviBuilder::y(int32_t d) { sized(162, d); return *this; }
DviBuilder& DviBuilder::y0() { return byte(161); }
DviBuilder& DviBuilder::z(int32_t d) { sized(167, d); return *this; }
DviBuilder& DviBuilder::z0() { return byte(166); }

DviBuilder& DviBuilder::push() {
    // The depth is raised before the comparison, so two nested pushes record 2.
    max_depth_ = std::max(max_depth_, ++depth_);
    return byte(141);
}

DviBuilder& DviBuilder::pop() {
    --depth_;
    return byte(142);
}

DviBuilder& DviBuilder::font(int32_t number) {
    uint32_t k = static_cast<uint32_t>(number);
    // Number 63 still fits in the opcode, as 234; 64 becomes fnt1 with a one-byte operand. A
    // negative number is large as unsigned and ends up in the four-byte form.
    if (k < 64) return byte(171 + static_cast<int>(k));
    int n = k < 256 ? 1 : k < 65536 ? 2 : k < 16777216 ? 3 : 4;
    byte(235 + n - 1);
    be(k, n);
    return *this;
}

DviBuilder& DviBuilder::special(const std::string& text) {
    uint32_t n = static_cast<uint32_t>(text.size());
    // Texts of up to 255 bytes use xxx1 and longer ones go straight to xxx4; the two- and
    // three-byte forms are not produced.
    if (n < 256) {
        byte(239);
        be(n, 1);
    } else {
        byte(242);
        be(n, 4);
    }
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

DviBuilder& DviBuilder::nop() { return byte(138); }

DviBuilder& DviBuilder::byte(int b) {
    bytes_.push_back(static_cast<uint8_t>(b));
    return *this;
}

DviBuilder& DviBuilder::u32(uint32_t v) {
    be(v, 4);
    return *this;
}

DviBuilder& DviBuilder::postamble() {
    // Taken before the opcode is appended, because post_post must point at the post byte itself.
    long post = size();
    byte(248);
    be(static_cast<uint32_t>(last_bop_), 4);
    be(static_cast<uint32_t>(num_), 4);
    be(static_cast<uint32_t>(den_), 4);
    be(static_cast<uint32_t>(mag_), 4);
    be(43725786, 4);  // tallest page: about 11 inches
    be(30785863, 4);  // widest page: about 8.5 inches
    be(static_cast<uint32_t>(max_depth_), 2);
    be(static_cast<uint32_t>(page_positions_.size()), 2);
    // Calls write_font_def() and not font_def(), which would append to fonts_ while this loop
    // walks it.
    for (const FontDef& f : fonts_) write_font_def(f);
    byte(249);
    be(static_cast<uint32_t>(post), 4);
    byte(2);
    size_t after_id = bytes_.size();
    // DVI asks for at least four bytes of 223 and a file length divisible by 4, so four to seven
    // are written. If the id byte ends at length 10, four bytes give 14 and two more reach 16.
    do byte(223);
    while (bytes_.size() - after_id < 4 || bytes_.size() % 4 != 0);
    return *this;
}

DviStream::DviStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    // The stream reads from the member copy, so the caller's vector need not outlive it. An empty
    // file is opened through /dev/null because fmemopen may refuse a buffer of size zero.
    file_ = bytes_.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes_.data(), bytes_.size(), "rb");
    dvi_input.stream = file_;
    dvi_input.packet_cursor = dvi_input.packet_end = nullptr;
    dvi_input.file_start = dvi_input.file_cursor = dvi_input.file_end = nullptr;
}

DviStream::~DviStream() {
    // The global state is cleared only if it still refers to this stream; one installed later is
    // left alone. The file itself is closed in either case.
    if (dvi_input.stream == file_) {
        dvi_input.stream = nullptr;
        dvi_input.file_start = dvi_input.file_cursor = dvi_input.file_end = nullptr;
    }
    std::fclose(file_);
}

void reset_dvi_run() {
    reset_run_state();
    settings.quiet = true;
    settings.maxdrift = settings.vmaxdrift = 3;
}

static void bind_font(FontDescriptor* f, int32_t number) {
    f->next = fonts.font_list;
    fonts.font_list = f;
    auto* ref = new (kept<FontReference>()) FontReference{number, f, fonts.dvi_font_refs};
    fonts.dvi_font_refs = ref;
    if (static_cast<uint32_t>(number) <= 255) fonts.font_table[number] = f;
}

FontDescriptor* make_font(int32_t number, int32_t tfm_width, int pixel_width, int32_t scaled_size) {
    auto* f = new (kept<FontDescriptor>()) FontDescriptor{};
    f->scaled_size = f->design_size = scaled_size;
    f->thin_space = scaled_size / 6;
    f->dpi = f->loaded_dpi = 300;
    f->kind = FK_BITMAP;
    f->section_number = 1;
    f->name = "test";
    for (CharDescriptor& ch : f->chars) {
        ch.tfm_width = tfm_width;
        ch.pixel_width = static_cast<int16_t>(pixel_width);
        ch.flags = CF_AVAILABLE;
    }
    bind_font(f, number);
    return f;
}

uint8_t* make_raster(int width, int height) {
    auto* block = static_cast<uint8_t*>(checked_alloc(5));
    block[1] = static_cast<uint8_t>(width);
    block[2] = static_cast<uint8_t>(height);
    return block;
}

FontDescriptor* make_virtual_font(int32_t number, FontDescriptor* base, int32_t scaled_size) {
    auto* f = new (kept<FontDescriptor>()) FontDescriptor{};
    f->scaled_size = f->design_size = scaled_size;
    f->thin_space = scaled_size / 6;
    f->kind = FK_VIRTUAL;
    f->name = "virtual";
    if (base != nullptr) f->local_fonts = new (kept<FontReference>()) FontReference{0, base, nullptr};
    bind_font(f, number);
    return f;
}

void set_packet(FontDescriptor* vf, int code, const std::vector<uint8_t>& commands, int32_t tfm_width,
                int pixel_width) {
    auto* block = static_cast<uint8_t*>(checked_alloc(static_cast<long>(commands.size() + 2)));
    block[0] = static_cast<uint8_t>(commands.size() >> 8);
    block[1] = static_cast<uint8_t>(commands.size());
    std::copy(commands.begin(), commands.end(), block + 2);
    CharDescriptor& ch = vf->chars[code];
    ch.packed = block;
    ch.tfm_width = tfm_width;
    ch.pixel_width = static_cast<int16_t>(pixel_width);
    ch.flags = CF_AVAILABLE;
}

DviOutcome run_on_dvi(const std::vector<uint8_t>& bytes, void (*body)()) {
    DviStream input(bytes);
    CapturedDiag diagnostics;
    DviOutcome o;
    o.status = run_status(body);
    // Read while the capture object is still alive and after the body has ended, so messages
    // printed before an early end are included.
    o.messages = diagnostics.text();
    return o;
}

}  // namespace quorv::test
