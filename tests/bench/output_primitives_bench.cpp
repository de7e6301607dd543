// Throughput of the output primitives on a synthetic page: words of
// bitmap characters with small and computed moves between them, line
// changes, rules and numbers, written into a fixed memory buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "fonts/font_records.hpp"
#include "output/output_stream.hpp"

namespace {

using namespace quorv;

// One drawing step of the page, made in advance so that the timed loop
// only runs the primitives.
struct Step {
    // The kind decides which fields count. A Char stores its pixel width in `a`, a Rule passes `a`
    // and `b` to draw_rule, and a Number uses `a` alone.
    enum Kind : uint8_t { Char, Rule, Number } kind;
    uint8_t code;
    uint8_t font;
    int32_t h, v, a, b;
};

// The fixed seed gives the same steps on every call, so runs can be compared. A step holds
// absolute positions, and the primitives must work out the moves between them.
std::vector<Step> make_page(int characters) {
    std::mt19937 random(2024);
    std::vector<Step> steps;
    int32_t h = 0, v = 100;
    for (int n = 0; n < characters; ++n) {
        // Widths run from 6 to 13. The timed loop uses `a - 6` as an index into its descriptors,
        // so this range must stay in step with the table there.
        int width = 6 + static_cast<int>(random() % 8);
        // Codes run from 32 to 251, and the font cycles through 1, 2 and 3, changing after every
        // 400 characters.
        steps.push_back({Step::Char, static_cast<uint8_t>(32 + random() % 220), static_cast<uint8_t>(1 + (n / 400) % 3),
                         h, v, width, 0});
        h += width;
        // Eight of the sixteen values add no move, so about half the characters follow directly on
        // the one before.
        switch (random() % 16) {
        case 0: case 1: case 2: h += 1 + static_cast<int32_t>(random() % 4); break;  // kerning: l..t
        case 3: case 4: case 5: case 6: h += 12 + static_cast<int32_t>(random() % 3); break;  // word space: b, c..k
        case 7: h -= static_cast<int32_t>(random() % 3); break;
        default: break;  // inside a word: the same string
        }
        // Lines are 50 apart from 100 to 3200, then start again at 100. Long step lists thus draw
        // over the same area and never leave the page.
        if (h > 2400) {  // next line
            h = 0;
            v += 50;
            if (v > 3200) v = 100;
        }
        // The multiplication binds first, so the first size is 1, 101 or 201. A rule leaves `h`
        // unchanged, and the next character starts at the same point.
        if (random() % 200 == 0)
            steps.push_back({Step::Rule, 0, 0, h, v, 1 + static_cast<int32_t>(random() % 3) * 100, 2});
        // The cast keeps all 32 random bits, so about half of these numbers are negative.
        if (random() % 500 == 0) steps.push_back({Step::Number, 0, 0, 0, 0, static_cast<int32_t>(random()), 0});
    }
    return steps;
}

void BM_SyntheticPage(benchmark::State& state) {
    const int characters = static_cast<int>(state.range(0));
    std::vector<Step> page = make_page(characters);
    std::vector<char> buffer(static_cast<size_t>(characters) * 16 + (1 << 16));
    std::FILE* sink = fmemopen(buffer.data(), buffer.size(), "w");
    CharDescriptor chars[16];
    for (int i = 0; i < 16; ++i) chars[i].pixel_width = static_cast<int16_t>(6 + i % 8);
    long bytes = 0;
    for (auto _ : state) {
        std::rewind(sink);
        attach_output(sink);
        for (const Step& s : page) {
            switch (s.kind) {
            case Step::Char: {
                CharDescriptor& ch = chars[s.a - 6];
                hh = s.h;
                vv = s.v;
                draw_char(ch.pixel_width, s.code, s.font);
                break;
            }
            case Step::Rule:
                hh = s.h;
                vv = s.v;
                draw_rule(s.a, s.b);
                break;
            case Step::Number:
                emit_number(s.a);
                break;
            }
        }
        if (out.pending_length > 0) {
            flush_string();
            emit_char('p');
        }
        std::fflush(sink);
        bytes = std::ftell(sink);
        benchmark::DoNotOptimize(buffer.data());
    }
    std::fclose(sink);
    out.stream = nullptr;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.counters["chars/s"] =
        benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes/page"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SyntheticPage)->Arg(5000)->Arg(50000);

// Hexadecimal bitmap data, as font downloads write it.
void BM_HexData(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
    std::mt19937 random(7);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    // Two digits per byte need two thirds of the main part; the rest leaves room for anything
    // written between them.
    std::vector<char> buffer(data.size() * 3 + 1024);
    std::FILE* sink = fmemopen(buffer.data(), buffer.size(), "w");
    for (auto _ : state) {
        std::rewind(sink);
        attach_output(sink);
        emit_hex(data.data(), static_cast<long>(data.size()));
        std::fflush(sink);
        benchmark::DoNotOptimize(buffer.data());
    }
    std::fclose(sink);
    out.stream = nullptr;
    // The factor 2 counts hexadecimal digits written, not data bytes read: 131040 per iteration
    // for 65520 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()) * 2);
}
BENCHMARK(BM_HexData)->Arg(65520);

}  // namespace
