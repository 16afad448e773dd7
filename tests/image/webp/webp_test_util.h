// Builders for tiny WebP files: an LSB-first bit writer for hand-made VP8L streams and RIFF
// chunk assembly, so container cases need no fixture files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace webptest {

class BitWriter {
public:
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (nbits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (nbits_ % 8));
            ++nbits_;
        }
    }
    // A simple prefix code of one 8-bit symbol: it then costs no bits per use.
    void singleSymbolCode(int symbol) {
        put(1, 1);  // simple
        put(0, 1);  // one symbol
        put(1, 1);  // 8-bit symbol
        put(static_cast<uint32_t>(symbol), 8);
    }
    // A normal prefix code over `alphabet` symbols in which only `symbol` is used.
    void normalCodeWithOnlySymbol(int alphabet, int symbol) {
        put(0, 1);  // normal
        put(0, 4);  // 4 code-length codes: 17, 18, 0, 1
        put(0, 3);
        put(0, 3);
        put(1, 3);  // length code 0 has length 1
        put(1, 3);  // length code 1 has length 1
        put(0, 1);  // every symbol's length follows
        for (int s = 0; s < alphabet; ++s) put(s == symbol ? 1 : 0, 1);
    }
    std::vector<uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int nbits_ = 0;
};

// The 5-byte VP8L header written into `w`.
inline void vp8lHeader(BitWriter& w, int width, int height, bool alpha = true, int version = 0) {
    w.put(0x2f, 8);
    w.put(static_cast<uint32_t>(width - 1), 14);
    w.put(static_cast<uint32_t>(height - 1), 14);
    w.put(alpha ? 1 : 0, 1);
    w.put(static_cast<uint32_t>(version), 3);
}

// A VP8L payload of one solid colour (r, g, b, a), any size, a few bytes long.
inline std::vector<uint8_t> solidVP8L(int width, int height, int r, int g, int b, int a) {
    BitWriter w;
    vp8lHeader(w, width, height);
    w.put(0, 1);  // no transform
    w.put(0, 1);  // no colour cache
    w.put(0, 1);  // no meta prefix codes
    w.singleSymbolCode(g);
    w.singleSymbolCode(r);
    w.singleSymbolCode(b);
    w.singleSymbolCode(a);
    w.singleSymbolCode(0);
    return w.bytes();
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put24(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> chunk(const std::string& tag, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out(tag.begin(), tag.end());
    put32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
    return out;
}

inline std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> vp8x(uint8_t flags, int canvasWidth, int canvasHeight, uint32_t reserved = 0) {
    std::vector<uint8_t> p = {flags};
    put24(p, reserved);
    put24(p, static_cast<uint32_t>(canvasWidth - 1));
    put24(p, static_cast<uint32_t>(canvasHeight - 1));
    return chunk("VP8X", p);
}

// Background stored blue, green, red, alpha.
inline std::vector<uint8_t> anim(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int loops) {
    std::vector<uint8_t> p = {b, g, r, a, static_cast<uint8_t>(loops & 0xff), static_cast<uint8_t>(loops >> 8)};
    return chunk("ANIM", p);
}

struct FrameSpec {
    int x = 0;  // even
    int y = 0;  // even
    int width = 1;
    int height = 1;
    int duration = 100;
    bool dispose = false;
    bool blend = true;
    std::vector<uint8_t> subchunks;  // ALPH / VP8 / VP8L chunks
};

inline std::vector<uint8_t> anmf(const FrameSpec& f) {
    std::vector<uint8_t> p;
    put24(p, static_cast<uint32_t>(f.x / 2));
    put24(p, static_cast<uint32_t>(f.y / 2));
    put24(p, static_cast<uint32_t>(f.width - 1));
    put24(p, static_cast<uint32_t>(f.height - 1));
    put24(p, static_cast<uint32_t>(f.duration));
    p.push_back(static_cast<uint8_t>((f.dispose ? 1 : 0) | (f.blend ? 0 : 2)));
    p.insert(p.end(), f.subchunks.begin(), f.subchunks.end());
    return chunk("ANMF", p);
}

}  // namespace webptest
