#include "support/type1_check.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>

namespace quorv::test {

namespace {

std::string eexec(const std::string& cipher) {
    uint16_t r = 55665;
    std::string plain;
    plain.reserve(cipher.size());
    for (unsigned char c : cipher) {
        plain.push_back(static_cast<char>(c ^ (r >> 8)));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    return plain;
}

std::string from_hex(const std::string& text, size_t from, size_t to) {
    std::string out;
    int high = -1;
    for (size_t i = from; i < to; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (!std::isxdigit(c)) continue;
        int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) || c == 0; }

// "dup N LEN RD <bytes>" and "/NAME LEN RD <bytes>" entries of a decrypted
// private part, read by position.
void read_entries(const std::string& p, DecodedType1& font) {
    size_t iv = p.find("/lenIV");
    if (iv != std::string::npos) font.len_iv = std::atoi(p.c_str() + iv + 6);
    auto word_at = [&](size_t& at) {
        while (at < p.size() && is_space(p[at])) ++at;
        size_t start = at;
        while (at < p.size() && !is_space(p[at])) ++at;
        return p.substr(start, at - start);
    };
    auto data = [&](size_t& at, std::string& bytes) {
        std::string length = word_at(at);
        word_at(at);  // RD or -|
        if (length.empty() || !std::isdigit(static_cast<unsigned char>(length[0]))) return false;
        size_t n = std::stoul(length);
        ++at;
        if (at + n > p.size()) return false;
        bytes = p.substr(at, n);
        at += n;
        return true;
    };
    size_t subrs = p.find("/Subrs");
    size_t chars = p.find("/CharStrings");
    if (chars == std::string::npos) return;
    if (subrs != std::string::npos && subrs < chars) {
        size_t at = p.find("dup", subrs);
        while (at != std::string::npos && at < p.size()) {
            size_t save = at;
            if (word_at(at) != "dup") {
                at = save;
                break;
            }
            int number = std::atoi(word_at(at).c_str());
            std::string bytes;
            if (!data(at, bytes)) return;
            font.subrs[number] = bytes;
            // Skip the closing words up to the next entry.
            for (;;) {
                size_t before = at;
                std::string w = word_at(at);
                if (w == "dup" || w.empty()) {
                    at = before;
                    break;
                }
                if (w != "NP" && w != "|" && w != "noaccess" && w != "put") {
                    at = std::string::npos;
                    break;
                }
            }
        }
        chars = p.find("/CharStrings", subrs);
        if (chars == std::string::npos) return;
    }
    size_t at = p.find('/', chars + 1);
    while (at != std::string::npos && at < p.size() && p[at] == '/') {
        size_t name_end = at + 1;
        while (name_end < p.size() && !is_space(p[name_end])) ++name_end;
        std::string name = p.substr(at + 1, name_end - at - 1);
        at = name_end;
        std::string bytes;
        if (!data(at, bytes)) return;
        font.glyphs[name] = bytes;
        for (;;) {
            while (at < p.size() && is_space(p[at])) ++at;
            if (at >= p.size() || p[at] == '/') break;
            size_t before = at;
            std::string w = word_at(at);
            if (w != "ND" && w != "|-" && w != "noaccess" && w != "def" && w != "readonly") {
                at = before;
                break;
            }
        }
    }
    font.ok = true;
}

// The standard encoding, which seac components are numbered in.
const std::vector<std::string>& standard_names() {
    static std::vector<std::string> names = [] {
        std::ifstream in(QUORV_SOURCE_DIR "/prologues/ad.enc");
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        std::vector<std::string> list;
        size_t at = s.find('[');
        while (at != std::string::npos && (at = s.find('/', at)) != std::string::npos) {
            size_t end = at + 1;
            while (end < s.size() && !is_space(s[end]) && s[end] != '/' && s[end] != ']') ++end;
            list.push_back(s.substr(at + 1, end - at - 1));
            at = end;
        }
        return list;
    }();
    return names;
}

std::vector<uint8_t> charstring_plain(const std::string& bytes, int len_iv) {
    std::vector<uint8_t> out;
    if (len_iv < 0) {
        out.assign(bytes.begin(), bytes.end());
        return out;
    }
    uint16_t r = 4330;
    for (unsigned char c : bytes) {
        out.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    out.erase(out.begin(), out.begin() + std::min<size_t>(out.size(), static_cast<size_t>(len_iv)));
    return out;
}

// What a glyph program reaches, found by running it with a stack of its
// own: subroutines by number (-1: a number it cannot know, so all) and
// accent components by standard code.
struct Reach {
    const DecodedType1& font;
    std::set<int> subrs;
    std::set<int> components;
    bool all_subrs = false;
    int depth_guard = 0;

    struct V {
        long v;
        bool known;
    };
    std::vector<V> stack, ps;

    void run(const std::string& bytes) {
        if (++depth_guard > 200) return;
        std::vector<uint8_t> c = charstring_plain(bytes, font.len_iv);
        for (size_t i = 0; i < c.size(); ++i) {
            int b = c[i];
            if (b >= 32) {
                long v;
                if (b <= 246) {
                    v = b - 139;
                } else if (b <= 250) {
                    if (++i >= c.size()) break;
                    v = (b - 247) * 256 + c[i] + 108;
                } else if (b <= 254) {
                    if (++i >= c.size()) break;
                    v = -(b - 251) * 256 - c[i] - 108;
                } else {
                    if (i + 4 >= c.size()) break;
                    v = static_cast<int32_t>(c[i + 1] << 24 | c[i + 2] << 16 | c[i + 3] << 8 | c[i + 4]);
                    i += 4;
                }
                stack.push_back({v, true});
                continue;
            }
            auto pop = [&]() {
                if (stack.empty()) return V{0, false};
                V v = stack.back();
                stack.pop_back();
                return v;
            };
            if (b == 11) return;
            if (b == 14) {
                stack.clear();
                return;
            }
            if (b == 10) {
                V n = pop();
                if (!n.known) {
                    all_subrs = true;
                    continue;
                }
                subrs.insert(static_cast<int>(n.v));
                auto found = font.subrs.find(static_cast<int>(n.v));
                if (found != font.subrs.end()) run(found->second);
                continue;
            }
            if (b == 12) {
                if (++i >= c.size()) break;
                int e = c[i];
                if (e == 16) {
                    V which = pop(), count = pop();
                    long n = count.known ? count.v : 0;
                    ps.clear();
                    for (long k = 0; k < n; ++k) {
                        V a = pop();
                        ps.push_back(which.known && which.v == 3 ? a : V{0, false});
                    }
                    std::reverse(ps.begin(), ps.end());
                } else if (e == 17) {
                    if (ps.empty()) {
                        stack.push_back({0, false});
                    } else {
                        stack.push_back(ps.back());
                        ps.pop_back();
                    }
                } else if (e == 12) {
                    pop();
                    pop();
                    stack.push_back({0, false});
                } else if (e == 6) {
                    V accent = pop(), base = pop();
                    if (base.known) components.insert(static_cast<int>(base.v));
                    if (accent.known) components.insert(static_cast<int>(accent.v));
                    stack.clear();
                    return;
                } else {
                    stack.clear();
                }
                continue;
            }
            stack.clear();
        }
    }
};

}  // namespace

DecodedType1 decode_type1_file(const std::string& bytes) {
    DecodedType1 font;
    std::string cipher;
    if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x80) {
        size_t at = 0;
        bool binary = false;
        while (at + 6 <= bytes.size() && static_cast<unsigned char>(bytes[at]) == 0x80 && bytes[at + 1] != 3) {
            uint32_t n = 0;
            for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2 + i])) << (8 * i);
            if (bytes[at + 1] == 2) {
                cipher += bytes.substr(at + 6, n);
                binary = true;
            } else if (!binary) {
                font.cleartext += bytes.substr(at + 6, n);
            }
            at += 6 + n;
        }
    } else {
        size_t eexec_at = bytes.find("currentfile eexec");
        if (eexec_at == std::string::npos) return font;
        size_t at = eexec_at + 17;
        font.cleartext = bytes.substr(0, at);
        while (at < bytes.size() && is_space(bytes[at])) ++at;
        bool hex = at + 4 <= bytes.size();
        for (size_t i = at; hex && i < at + 4; ++i) hex = std::isxdigit(static_cast<unsigned char>(bytes[i])) != 0;
        if (hex) {
            // Up to the first line of zeros.
            size_t end = bytes.find("0000000000000000", at);
            cipher = from_hex(bytes, at, end == std::string::npos ? bytes.size() : end);
        } else {
            cipher = bytes.substr(at);  // what follows closefile does not matter here
        }
    }
    read_entries(eexec(cipher), font);
    return font;
}

std::vector<std::pair<std::string, std::string>> document_fonts(const std::string& ps) {
    std::vector<std::pair<std::string, std::string>> fonts;
    const std::string begin = "%%BeginFont: ";
    size_t at = 0;
    while ((at = ps.find(begin, at)) != std::string::npos) {
        size_t name_end = ps.find('\n', at);
        if (name_end == std::string::npos) break;
        std::string name = ps.substr(at + begin.size(), name_end - at - begin.size());
        size_t end = ps.find("%%EndFont", name_end);
        if (end == std::string::npos) break;
        fonts.emplace_back(name, ps.substr(name_end + 1, end - name_end - 1));
        at = end;
    }
    return fonts;
}

std::vector<std::string> encoded_names(const DecodedType1& font, const std::vector<int>& codes) {
    std::map<int, std::string> own;
    for (size_t at = 0; (at = font.cleartext.find("dup ", at)) != std::string::npos; at += 4) {
        std::istringstream entry(font.cleartext.substr(at + 4, 200));
        int code;
        std::string name, put;
        if (entry >> code >> name >> put && put.rfind("put", 0) == 0 && name.size() > 1 && name[0] == '/')
            own[code] = name.substr(1);
    }
    std::vector<std::string> names;
    for (int code : codes) {
        if (font.cleartext.find("StandardEncoding def") != std::string::npos) {
            if (code >= 0 && code < static_cast<int>(standard_names().size()))
                names.push_back(standard_names()[static_cast<size_t>(code)]);
        } else if (own.count(code) != 0) {
            names.push_back(own[code]);
        }
    }
    return names;
}

std::vector<std::string> check_subset(const DecodedType1& original, const DecodedType1& subset,
                                      const std::vector<std::string>& required) {
    std::vector<std::string> problems;
    if (!original.ok) return {"the original font cannot be taken apart"};
    if (!subset.ok) return {"the subset cannot be taken apart"};
    std::set<std::string> wanted(required.begin(), required.end());
    // The names the subset's own encoding gives.
    for (size_t at = 0; (at = subset.cleartext.find("dup ", at)) != std::string::npos; at += 4) {
        std::istringstream entry(subset.cleartext.substr(at + 4, 200));
        int code;
        std::string name, put;
        if (entry >> code >> name >> put && put == "put" && name.size() > 1 && name[0] == '/') wanted.insert(name.substr(1));
    }
    for (const auto& [name, bytes] : subset.glyphs) wanted.insert(name);
    wanted.insert(".notdef");
    std::set<std::string> done;
    std::vector<std::string> todo(wanted.begin(), wanted.end());
    Reach reach{original, {}, {}, false, 0, {}, {}};
    while (!todo.empty()) {
        std::string name = todo.back();
        todo.pop_back();
        if (!done.insert(name).second) continue;
        auto in_original = original.glyphs.find(name);
        if (in_original == original.glyphs.end()) continue;
        auto in_subset = subset.glyphs.find(name);
        if (in_subset == subset.glyphs.end()) {
            problems.push_back("glyph /" + name + " is missing");
            continue;
        }
        if (in_subset->second != in_original->second) problems.push_back("glyph /" + name + " differs");
        reach.components.clear();
        reach.stack.clear();
        reach.ps.clear();
        reach.depth_guard = 0;
        reach.run(in_original->second);
        for (int code : reach.components)
            if (code >= 0 && code < static_cast<int>(standard_names().size())) todo.push_back(standard_names()[static_cast<size_t>(code)]);
    }
    std::set<int> subrs = reach.subrs;
    for (const auto& [number, bytes] : subset.subrs) subrs.insert(number);
    if (reach.all_subrs)
        for (const auto& [number, bytes] : original.subrs) subrs.insert(number);
    for (int number : subrs) {
        auto in_original = original.subrs.find(number);
        if (in_original == original.subrs.end()) continue;
        auto in_subset = subset.subrs.find(number);
        if (in_subset == subset.subrs.end()) problems.push_back("subroutine " + std::to_string(number) + " is missing");
        else if (in_subset->second != in_original->second)
            problems.push_back("subroutine " + std::to_string(number) + " differs");
    }
    return problems;
}

}  // namespace quorv::test
