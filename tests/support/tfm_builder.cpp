#include "support/tfm_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace quorv::test {

namespace {

void put16(std::string& out, int value) {
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, uint32_t value) {
    put16(out, static_cast<int>(value >> 16));
    put16(out, static_cast<int>(value & 0xFFFF));
}

// Index of `value` in `table`, appending it when new.
int index_of(std::vector<int32_t>& table, int32_t value) {
    auto it = std::find(table.begin(), table.end(), value);
    if (it != table.end()) return static_cast<int>(it - table.begin());
    table.push_back(value);
    return static_cast<int>(table.size() - 1);
}

// A given 0 counts as given; only a negative number selects the true length.
int pick(int given, int actual) { return given >= 0 ? given : actual; }

}  // namespace

std::string build_tfm(const TfmSpec& spec) {
    int bc = 1, ec = 0;  // the empty range of a font without characters
    if (!spec.chars.empty()) {
        bc = 255;
        ec = 0;
        for (const auto& c : spec.chars) {
            bc = std::min(bc, c.code);
            ec = std::max(ec, c.code);
        }
    }
    std::vector<int32_t> widths{0}, heights{0}, depths{0};
    std::vector<uint32_t> info(ec >= bc ? ec - bc + 1 : 0, 0);
    for (const auto& c : spec.chars) {
        int w = c.width_index >= 0 ? c.width_index : index_of(widths, c.width);
        int h = index_of(heights, c.height);
        int d = index_of(depths, c.depth);
        // The character information word holds 8 bits of width index and
        // 4 bits each of height and depth index.
        if (w > 255 || h > 15 || d > 15) throw std::invalid_argument("build_tfm: too many distinct dimensions");
        info[c.code - bc] = static_cast<uint32_t>(w) << 24 | static_cast<uint32_t>(h << 4 | d) << 16;
    }

    int lh = spec.header_words;
    if (!spec.coding_scheme.empty() && lh < 12) lh = 12;
    int np = static_cast<int>(spec.params.size());
    int nw = static_cast<int>(widths.size()), nh = static_cast<int>(heights.size());
    int nd = static_cast<int>(depths.size());
    int lf = 6 + lh + static_cast<int>(info.size()) + nw + nh + nd + np;
    const TfmLengths& l = spec.lengths;
    std::string out;
    for (int v : {pick(l.lf, lf), pick(l.lh, lh), pick(l.bc, bc), pick(l.ec, ec), pick(l.nw, nw),
                  pick(l.nh, nh), pick(l.nd, nd), pick(l.ni, 0), pick(l.nl, 0), pick(l.nk, 0), pick(l.ne, 0),
                  pick(l.np, np)})
        put16(out, v);
    std::string header;
    put32(header, spec.checksum);
    put32(header, static_cast<uint32_t>(spec.design_size));
    if (!spec.coding_scheme.empty()) {
        header += static_cast<char>(spec.coding_scheme.size());
        header += spec.coding_scheme;
    }
    header.resize(4 * static_cast<size_t>(lh), '\0');
    out += header;
    for (uint32_t word : info) put32(out, word);
    for (auto* table : {&widths, &heights, &depths})
        for (int32_t v : *table) put32(out, static_cast<uint32_t>(v));
    for (int32_t v : spec.params) put32(out, static_cast<uint32_t>(v));
    if (spec.truncate_to >= 0 && static_cast<size_t>(spec.truncate_to) < out.size())
        out.resize(static_cast<size_t>(spec.truncate_to));
    return out;
}

}  // namespace quorv::test
