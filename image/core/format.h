// Sample formats of the raster model and the fixed conversions between them.
#pragma once

#include <cstdint>

namespace img {

enum class Format : uint8_t {
    uint1,
    uint2,
    uint4,
    uint8,
    uint16,
    uint32,
    int8,
    int16,
    int32,
    float16,
    float32,
    float64
};

int formatBits(Format f);
double formatMaxValue(Format f);
bool isFloatFormat(Format f);
bool isSignedFormat(Format f);
bool isPackedFormat(Format f);  // uint1, uint2, uint4
// uint16, uint32, the signed formats and the floating-point formats. Signed formats count as HDR so
// that the PNG encoder reduces them to uint8 instead of writing meaningless two's complement.
bool isHdrFormat(Format f);
bool formatSupportsPalette(Format f);
const char* formatName(Format f);

// Converts one sample value. Pairs to and from uint8 follow the fixed table; any other pair goes
// through the normalised value (integer targets truncate, unsigned targets clamp negatives to 0).
double convertSample(double value, Format from, Format to);

float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);  // round to nearest even

}  // namespace img
