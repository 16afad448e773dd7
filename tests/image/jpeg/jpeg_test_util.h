// Helpers shared by the JPEG tests: djpeg as an oracle, raster comparison, small stream builders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace jpegtest {

namespace ts = testing_support;

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes JPEG bytes with djpeg (islow IDCT, replicated chroma) as RGBA8; empty when unavailable.
inline Raster djpegDecode(const std::vector<uint8_t>& jpeg, const std::string& extra = "") {
    Raster r;
    ts::TempDir dir;
    const auto in = dir.path() / "in.jpg";
    ts::writeFile(in, jpeg);
    std::vector<uint8_t> out;
    ts::runCommand("djpeg -dct int -nosmooth -pnm " + extra + " '" + in.string() + "' 2>/dev/null", &out);
    if (out.empty() || !ts::parsePnmAsRgba8(out, r.width, r.height, r.rgba)) r = Raster{};
    return r;
}

// Largest per-channel difference of RGB over the first `rows` rows (all rows when negative).
inline int maxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int rows = -1) {
    const size_t n = rows < 0 ? std::min(a.size(), b.size()) : static_cast<size_t>(width) * rows * 4;
    int m = 0;
    for (size_t i = 0; i < n && i < a.size() && i < b.size(); ++i)
        if (i % 4 != 3) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

inline void appendMarker(std::vector<uint8_t>& v, uint8_t code, std::initializer_list<int> payload) {
    v.push_back(0xFF);
    v.push_back(code);
    const size_t length = payload.size() + 2;
    v.push_back(static_cast<uint8_t>(length >> 8));
    v.push_back(static_cast<uint8_t>(length));
    for (int b : payload) v.push_back(static_cast<uint8_t>(b));
}

}  // namespace jpegtest
