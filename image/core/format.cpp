#include "image/core/format.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace img {

int formatBits(Format f) {
    switch (f) {
        case Format::uint1: return 1;
        case Format::uint2: return 2;
        case Format::uint4: return 4;
        case Format::uint8:
        case Format::int8: return 8;
        case Format::uint16:
        case Format::int16:
        case Format::float16: return 16;
        case Format::uint32:
        case Format::int32:
        case Format::float32: return 32;
        case Format::float64: return 64;
    }
    return 8;
}

double formatMaxValue(Format f) {
    switch (f) {
        case Format::uint1: return 1;
        case Format::uint2: return 3;
        case Format::uint4: return 15;
        case Format::uint8: return 255;
        case Format::uint16: return 65535;
        case Format::uint32: return 4294967295.0;
        case Format::int8: return 127;
        case Format::int16: return 32767;
        case Format::int32: return 2147483647.0;
        case Format::float16:
        case Format::float32:
        case Format::float64: return 1.0;
    }
    return 255;
}

bool isFloatFormat(Format f) { return f == Format::float16 || f == Format::float32 || f == Format::float64; }
bool isSignedFormat(Format f) { return f == Format::int8 || f == Format::int16 || f == Format::int32; }
bool isPackedFormat(Format f) { return f == Format::uint1 || f == Format::uint2 || f == Format::uint4; }
bool isHdrFormat(Format f) {
    return f == Format::uint16 || f == Format::uint32 || isSignedFormat(f) || isFloatFormat(f);
}
bool formatSupportsPalette(Format f) {
    return f == Format::uint1 || f == Format::uint2 || f == Format::uint4 || f == Format::uint8 || f == Format::uint16;
}

const char* formatName(Format f) {
    static const char* const names[] = {"uint1", "uint2", "uint4", "uint8",   "uint16",  "uint32",
                                        "int8",  "int16", "int32", "float16", "float32", "float64"};
    return names[static_cast<int>(f)];
}

namespace {

double toUint8(double v, Format from) {
    switch (from) {
        case Format::uint1: return v == 0 ? 0 : 255;
        case Format::uint2: return v * 85;
        case Format::uint4: return v * 17;
        case Format::uint8: return v;
        case Format::uint16: return static_cast<double>(static_cast<uint32_t>(v) >> 8);
        case Format::uint32: return static_cast<double>(static_cast<uint32_t>(v) >> 24);
        case Format::int8: return v < 0 ? 0 : v * 2;
        case Format::int16: return v < 0 ? 0 : static_cast<double>(static_cast<int32_t>(v) >> 7);
        case Format::int32: return v < 0 ? 0 : static_cast<double>(static_cast<int32_t>(v) >> 23);
        case Format::float16:
        case Format::float32:
        case Format::float64: {
            double c = v < 0 ? 0 : (v > 1 ? 1 : v);
            if (std::isnan(v)) c = 0;
            return std::trunc(c * 255);
        }
    }
    return v;
}

double fromUint8(double v, Format to) {
    const uint32_t u = static_cast<uint32_t>(v);
    switch (to) {
        case Format::uint1: return u == 0 ? 0 : 1;
        case Format::uint2: return u >> 6;
        case Format::uint4: return u >> 4;
        case Format::uint8: return v;
        case Format::uint16: return u * 257.0;
        case Format::uint32: return u * 16843009.0;
        case Format::int8: return u >> 1;
        case Format::int16: return u * 128.0;
        case Format::int32: return u * 8421504.0;
        case Format::float16:
        case Format::float32:
        case Format::float64: return u / 255.0;
    }
    return v;
}

}  // namespace

double convertSample(double value, Format from, Format to) {
    if (from == to) return value;
    if (to == Format::uint8) return toUint8(value, from);
    if (from == Format::uint8) return fromUint8(value, to);
    double n = value / formatMaxValue(from);
    if (isFloatFormat(to)) return n;
    if (n < 0) n = isSignedFormat(to) ? std::max(n, -1.0) : 0.0;
    if (n > 1) n = 1;
    if (std::isnan(n)) n = 0;
    return std::trunc(n * formatMaxValue(to));
}

float halfToFloat(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F;
    uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0) {
        if (mant == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise.
            int e = -1;
            do {
                ++e;
                mant <<= 1;
            } while ((mant & 0x400) == 0);
            mant &= 0x3FF;
            bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | mant << 13;
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | mant << 13;
    } else {
        bits = sign | (exp + 112) << 23 | mant << 13;
    }
    return std::bit_cast<float>(bits);
}

uint16_t floatToHalf(float f) {
    const uint32_t x = std::bit_cast<uint32_t>(f);
    const uint32_t sign = (x >> 16) & 0x8000;
    const uint32_t absx = x & 0x7FFFFFFF;
    if (absx >= 0x7F800000) {  // inf or nan
        return static_cast<uint16_t>(sign | 0x7C00 | (absx > 0x7F800000 ? 0x200 : 0));
    }
    if (absx >= 0x477FF000) return static_cast<uint16_t>(sign | 0x7C00);  // overflow rounds to inf
    if (absx < 0x38800000) {                                              // subnormal or zero
        if (absx < 0x33000000) return static_cast<uint16_t>(sign);
        const uint32_t e = absx >> 23;
        const uint32_t m = (absx & 0x7FFFFF) | 0x800000;
        const uint32_t shift = 126 - e;  // 14..24
        uint32_t half = m >> shift;
        const uint32_t rem = m & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rem > halfway || (rem == halfway && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t h = ((absx >> 23) - 112) << 10 | ((absx >> 13) & 0x3FF);
    const uint32_t rem = absx & 0x1FFF;
    if (rem > 0x1000 || (rem == 0x1000 && (h & 1))) ++h;
    return static_cast<uint16_t>(sign | h);
}

}  // namespace img
