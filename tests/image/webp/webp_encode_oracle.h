// Black-box decoding of our WebP output with dwebp / webpmux, and the 8-bit pixels the encoder
// is expected to preserve.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/core/image.h"
#include "test_support.h"

namespace img::webp_test {

struct Rgba8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

inline bool haveOracle() {
    return testing_support::toolAvailable("dwebp") && testing_support::toolAvailable("webpmux");
}

// Decodes a still file, or frame `frame` (0-based) of an animation, with dwebp (webpmux
// extracts the frame first).
inline std::optional<Rgba8> oracleDecode(const std::vector<uint8_t>& webp, int frame = -1) {
    testing_support::TempDir dir;
    const std::string in = (dir.path() / "in.webp").string();
    const std::string one = (dir.path() / "frame.webp").string();
    const std::string out = (dir.path() / "out.pam").string();
    testing_support::writeFile(in, webp);
    std::string source = in;
    if (frame >= 0) {
        const std::string cmd =
            "webpmux -get frame " + std::to_string(frame + 1) + " '" + in + "' -o '" + one + "' >/dev/null 2>&1";
        if (testing_support::runCommand(cmd) != 0) return std::nullopt;
        source = one;
    }
    if (testing_support::runCommand("dwebp -pam '" + source + "' -o '" + out + "' >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    Rgba8 result;
    if (!testing_support::parsePnmAsRgba8(testing_support::readFile(out), result.width, result.height, result.rgba)) {
        return std::nullopt;
    }
    return result;
}

// The encoder's 8-bit view of a frame, computed independently of it: maximum 255 truncates,
// anything else is scaled by 255 / maximum and rounded half away from zero; one channel is grey.
inline uint8_t expectedByte(double v, double max) {
    if (max == 255) return static_cast<uint8_t>(std::clamp(std::trunc(std::isnan(v) ? 0 : v), 0.0, 255.0));
    const double q = v * (255.0 / max);
    if (!(q > 0)) return 0;
    return static_cast<uint8_t>(std::min(255.0, std::floor(q) + (q - std::floor(q) >= 0.5)));
}

inline std::vector<uint8_t> expectedRgba(const Image& frame) {
    Image& f = const_cast<Image&>(frame);
    std::vector<uint8_t> out;
    const double max = f.maxChannelValue();
    const int channels = f.numChannels();
    Pixel p;
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) {
            f.getPixel(x, y, p);
            const uint8_t r = expectedByte(p.r(), max);
            out.push_back(r);
            out.push_back(channels == 1 ? r : expectedByte(p.g(), max));
            out.push_back(channels == 1 ? r : expectedByte(p.b(), max));
            out.push_back(channels == 2 || channels == 4 ? expectedByte(p.a(), max) : 255);
        }
    }
    return out;
}

}  // namespace img::webp_test
