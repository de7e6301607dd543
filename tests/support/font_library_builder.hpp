// Writes font library files from a readable description, so that a test shows
// the directory it is about. Damaged libraries are described by overriding the
// fields that a correct library would derive.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv::test {

struct LibraryEntry {
    std::string name;
    std::string pk;                  // the font's bytes, stored after the directory
    std::optional<int32_t> offset = std::nullopt;  // overrides where the directory says the font is
};

struct LibraryResolution {
    int32_t resolution;              // 16.16 dots per inch; see fixed_dpi
    std::vector<LibraryEntry> fonts;
    std::optional<uint16_t> count = std::nullopt;  // overrides the entry count of this size
};

struct LibraryDescription {
    std::vector<LibraryResolution> sizes = {};
    std::string note = "test library";
    std::string magic = "FLIB";
    uint8_t version[2] = {2, 0};
    std::optional<uint16_t> size_count = std::nullopt; // overrides the number of sizes
    std::optional<uint16_t> font_count = std::nullopt; // overrides the number of entries
    std::optional<size_t> truncate_to = std::nullopt;  // cuts the file after this many bytes
};

struct BuiltLibrary {
    std::string bytes;
    std::vector<int32_t> offsets;    // where each entry's bytes start, sizes and entries in order
};

BuiltLibrary build_font_library(const LibraryDescription& description);
// Writes the library to `path`; returns the offsets of its entries.
std::vector<int32_t> write_font_library(const std::string& path, const LibraryDescription& description);

// A resolution in 16.16 form.
constexpr int32_t fixed_dpi(double dpi) { return static_cast<int32_t>(dpi * 65536.0 + 0.5); }
// A small blob that starts like a PK file (pre, id 89) and is marked with `tag`.
std::string pk_blob(const std::string& tag);

}  // namespace quorv::test
