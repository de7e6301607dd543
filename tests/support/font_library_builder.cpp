/*
 * Builds a font library as one string: header, directory, then the fonts' bytes. The directory
 * stores absolute offsets to data that follows it, so its full length is computed in a first pass
 * before a second pass writes entries and collects data. Overrides replace only the written
 * fields, not the layout.
 */
#include "support/font_library_builder.hpp"

#include "support/capture.hpp"

namespace quorv::test {

namespace {
void put(std::string& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}
}  // namespace

BuiltLibrary build_font_library(const LibraryDescription& d) {
    size_t entries = 0;
    // The magic counts as four bytes. With the default note of 12 bytes, one size and one font
    // "cmr10", the directory ends at 14 + 12 + 8 + 9 + 5 = 48, the first font's offset.
    size_t directory = 4 + 2 + 2 + 2 + 2 + 2 + d.note.size();
    for (const auto& size : d.sizes) {
        directory += 8;
        for (const auto& font : size.fonts) directory += 9 + font.name.size();
        entries += size.fonts.size();
    }
    BuiltLibrary built;
    std::string out = d.magic;
    out += static_cast<char>(d.version[0]);
    out += static_cast<char>(d.version[1]);
    put(out, 0, 2);
    put(out, d.size_count.value_or(static_cast<uint16_t>(d.sizes.size())), 2);
    put(out, d.font_count.value_or(static_cast<uint16_t>(entries)), 2);
    put(out, static_cast<uint32_t>(d.note.size()), 2);
    out += d.note;
    std::string data;
    for (const auto& size : d.sizes) {
        put(out, 0, 2);
        put(out, size.count.value_or(static_cast<uint16_t>(size.fonts.size())), 2);
        put(out, static_cast<uint32_t>(size.resolution), 4);
        for (const auto& font : size.fonts) {
            int32_t offset = static_cast<int32_t>(directory + data.size());
            data += font.pk;
            // The font's bytes are already stored at the derived place, so later entries keep
            // correct offsets; the returned list holds the override.
            if (font.offset) offset = *font.offset;
            built.offsets.push_back(offset);
            put(out, 0, 4);
            put(out, static_cast<uint32_t>(offset), 4);
            put(out, static_cast<uint32_t>(font.name.size()), 1);
            out += font.name;
        }
    }
    out += data;
    if (d.truncate_to && *d.truncate_to < out.size()) out.resize(*d.truncate_to);
    built.bytes = out;
    return built;
}

std::vector<int32_t> write_font_library(const std::string& path, const LibraryDescription& description) {
    BuiltLibrary built = build_font_library(description);
    write_file(path, built.bytes);
    return built.offsets;
}

std::string pk_blob(const std::string& tag) { return std::string("\xF7\x59", 2) + tag; }

}  // namespace quorv::test
