// The one buffered reader of font files (PK and VF): it knows how many bytes
// the file still holds, so that a length read from the file is refused
// before anything is allocated for it. Fail reports a damaged file and does
// not return.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quorv {

template <void (*Fail)(const char*)>
class FontFileReader {
public:
    explicit FontFileReader(std::FILE* f) : file_(f) {
        long here = std::ftell(f);
        if (here >= 0 && std::fseek(f, 0, SEEK_END) == 0) {
            long end = std::ftell(f);
            if (end >= here) remaining_ = end - here;
            std::fseek(f, here, SEEK_SET);
        }
    }

    uint8_t byte() {
        if (pos_ == end_ && !refill()) Fail("unexpected eof");
        return buffer_[pos_++];
    }
    uint32_t unsigned_be(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | byte();
        return v;
    }
    int32_t signed32() { return static_cast<int32_t>(unsigned_be(4)); }

    // Bytes still to come (buffered plus unread in the file); a stream that
    // cannot seek counts only what is buffered.
    long long available() const {
        return static_cast<long long>(end_ - pos_) + (remaining_ < 0 ? 0 : remaining_);
    }
    // Whether n more bytes can be there; always so for a stream that cannot
    // seek, which then ends at its first short read.
    bool holds(long long n) const {
        return remaining_ < 0 || n <= static_cast<long long>(end_ - pos_) + remaining_;
    }

    void skip(long long n) {
        if (!holds(n)) Fail("unexpected eof");
        while (n > 0) {
            if (pos_ == end_ && !refill()) Fail("unexpected eof");
            long long k = static_cast<long long>(end_ - pos_);
            if (k > n) k = n;
            pos_ += static_cast<size_t>(k);
            n -= k;
        }
    }

    void copy(uint8_t* dst, long n) {
        while (n > 0) {
            if (pos_ == end_ && !refill()) Fail("unexpected eof");
            long k = static_cast<long>(end_ - pos_);
            if (k > n) k = n;
            std::memcpy(dst, buffer_ + pos_, static_cast<size_t>(k));
            pos_ += static_cast<size_t>(k);
            dst += k;
            n -= k;
        }
    }

private:
    bool refill() {
        size_t want = sizeof buffer_;
        if (remaining_ >= 0 && static_cast<long long>(want) > remaining_) want = static_cast<size_t>(remaining_);
        if (want == 0) return false;
        size_t got = std::fread(buffer_, 1, want, file_);
        if (remaining_ >= 0) remaining_ -= static_cast<long long>(got);
        pos_ = 0;
        end_ = got;
        return got > 0;
    }

    std::FILE* file_;
    uint8_t buffer_[8192];
    size_t pos_ = 0, end_ = 0;
    long long remaining_ = -1;  // unknown when the stream cannot seek
};

}  // namespace quorv
