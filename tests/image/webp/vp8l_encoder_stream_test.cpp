// The VP8L driver over raw planes: every transform combination must decode back exactly with
// dwebp. The cases are built so that each path (palette of every bundling width, subtract-green,
// predictor, cross-colour) is taken at least once; the test checks that it was.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>

#include "image/formats/vp8l_encoder/vp8l_analysis.h"
#include "image/formats/vp8l_encoder/vp8l_cross_color.h"
#include "image/formats/vp8l_encoder/vp8l_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_palette.h"
#include "image/formats/vp8l_encoder/vp8l_predictor.h"
#include "image/formats/webp/webp_container.h"
#include "webp_encode_oracle.h"

namespace img {
namespace {

// Separate 8-bit planes per channel; alpha starts at 255, so an image is opaque unless a generator
// sets alpha.
struct Planes {
    int w, h;
    std::vector<uint8_t> r, g, b, a;
    Planes(int w_, int h_) : w(w_), h(h_), r(size()), g(size()), b(size()), a(size(), 255) {}
    size_t size() const { return static_cast<size_t>(w) * h; }
    MutablePlaneView view() { return {r.data(), g.data(), b.data(), a.data(), w, h}; }
    PlaneView view() const { return {r.data(), g.data(), b.data(), a.data(), w, h}; }
    std::vector<uint8_t> rgba() const {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < size(); ++i) out.insert(out.end(), {r[i], g[i], b[i], a[i]});
        return out;
    }
};

// Builds a VP8L chunk: the byte 0x2f, then a little-endian 32-bit header with width - 1 in bits 0
// to 13, height - 1 in bits 14 to 27 and the alpha flag in bit 28, with the top bits left zero.
// For example, 19 x 5 gives 18 | 4 << 14.
std::vector<uint8_t> wrap(const Planes& p, const std::vector<uint8_t>& stream) {
    bool alphaUsed = false;
    // The alpha flag is set as soon as any pixel is not fully opaque.
    for (uint8_t v : p.a) alphaUsed = alphaUsed || v != 255;
    std::vector<uint8_t> vp8l = {0x2f};
    const uint32_t header =
        static_cast<uint32_t>(p.w - 1) | static_cast<uint32_t>(p.h - 1) << 14 | static_cast<uint32_t>(alphaUsed) << 28;
    for (int k = 0; k < 4; ++k) vp8l.push_back(static_cast<uint8_t>(header >> (8 * k)));
    vp8l.insert(vp8l.end(), stream.begin(), stream.end());
    return buildRiff({WebPChunk("VP8L", vp8l)});
}

// Which path the driver takes for these planes, as a short label.
std::string pathOf(const Planes& p) {
    std::vector<uint32_t> argb(p.size());
    for (size_t i = 0; i < p.size(); ++i)
        argb[i] = uint32_t{p.a[i]} << 24 | uint32_t{p.r[i]} << 16 | uint32_t{p.g[i]} << 8 | p.b[i];
    // A palette, when one can be built, decides the path on its own; the label carries paletteBits
    // of the palette size.
    if (auto pal = buildPalette(p.view())) {
        return "palette" + std::to_string(paletteBits(static_cast<int>(pal->size())));
    }
    const VP8LAnalysis a = analyzeEntropy(argb, p.w, p.h);
    // G marks subtract-green and P marks the predictor; an image with neither ends as "direct".
    std::string s = std::string(a.useSubtractGreen ? "G" : "") + (a.usePredictor ? "P" : "");
    if (a.useCrossColor) {
        // Replay the driver up to the cross-colour decision.
        Planes t = p;
        if (a.useSubtractGreen) {
            // The uint8_t subtraction wraps modulo 256, and argb is repacked so that the predictor
            // sees the green-subtracted pixels.
            for (size_t i = 0; i < t.size(); ++i) t.r[i] -= t.g[i], t.b[i] -= t.g[i];
            for (size_t i = 0; i < t.size(); ++i)
                argb[i] = uint32_t{t.a[i]} << 24 | uint32_t{t.r[i]} << 16 | uint32_t{t.g[i]} << 8 | t.b[i];
        }
        // Tiles are 16 pixels wide and high, rounded up: a width of 130 gives tx = 9.
        const int tx = (p.w + 15) / 16, ty = (p.h + 15) / 16;
        const std::vector<int> modes = selectPredictorModes(argb, p.w, p.h, tx, ty);
        applyPredictorTransform(argb, t.view(), tx, modes);
        // X can only follow an analysis that asked for cross-colour and a transformed image that
        // selectCrossColor accepts.
        if (selectCrossColor(std::as_const(t).view())) s += "X";
    }
    return s.empty() ? "direct" : s;
}

// Green follows a smooth sine-cosine surface. With correlated set, red and blue are functions of
// green; otherwise they ramp along x and y. Alpha, when asked for, varies between about 200 and
// 239.
Planes smooth(int w, int h, uint32_t seed, int noise, bool correlated, bool withAlpha) {
    std::mt19937 rng(seed);
    Planes p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double base = 128 + 90 * std::sin(x * 0.045 + seed) * std::cos(y * 0.06);
            // Each call draws from rng, uniform in [-noise, noise], so the output depends on the
            // call order; with noise 0 no numbers are drawn.
            auto n = [&] { return noise ? static_cast<int>(rng() % (2 * noise + 1)) - noise : 0; };
            const int g = std::clamp(static_cast<int>(base) + n(), 0, 255);
            p.g[i] = static_cast<uint8_t>(g);
            p.r[i] = static_cast<uint8_t>(correlated ? std::clamp(g * 3 / 4 + 40 + n(), 0, 255) : (x * 5 + n()) & 255);
            p.b[i] = static_cast<uint8_t>(correlated ? std::clamp(255 - g + n(), 0, 255) : (y * 3 + n()) & 255);
            if (withAlpha) p.a[i] = static_cast<uint8_t>(std::clamp(200 + (x % 40) + n(), 0, 255));
        }
    return p;
}

Planes fewColours(int w, int h, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    Planes p(w, h);
    for (size_t i = 0; i < p.size(); ++i) {
        // The first n pixels take every index once, so all n colours appear however the rest fall.
        const int c = i < static_cast<size_t>(n) ? static_cast<int>(i) : static_cast<int>(rng() % n);
        p.r[i] = static_cast<uint8_t>(c * 13);
        p.g[i] = static_cast<uint8_t>(c * 7 + 1);
        // 255 - c keeps the n colours distinct for n up to 256.
        p.b[i] = static_cast<uint8_t>(255 - c);
        p.a[i] = static_cast<uint8_t>(c % 2 ? 255 : 128);
    }
    return p;
}

// Only red and blue are random, with rng() truncated to 8 bits; green stays 0 and alpha 255.
Planes noise(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    Planes p(w, h);
    for (size_t i = 0; i < p.size(); ++i) p.r[i] = rng(), p.b[i] = rng();
    return p;
}

TEST(VP8LEncoderStream, EveryPathDecodesExactlyWithDwebp) {
    if (!webp_test::haveOracle()) GTEST_SKIP() << "dwebp not installed";
    const std::vector<std::pair<std::string, Planes>> cases = {
        {"1 colour", fewColours(19, 5, 1, 1)},
        {"2 colours", fewColours(19, 5, 2, 2)},
        {"4 colours", fewColours(23, 9, 4, 3)},
        {"16 colours", fewColours(23, 9, 16, 4)},
        {"256 colours", fewColours(40, 40, 256, 5)},
        {"smooth correlated", smooth(130, 70, 1, 3, true, false)},
        {"smooth correlated alpha", smooth(77, 45, 2, 2, true, true)},
        {"smooth independent", smooth(64, 64, 3, 1, false, false)},
        {"tinted grey, smooth",
         [] {
             Planes p = smooth(90, 50, 4, 2, true, false);
             // Red sits 10 or 11 above green and blue 10 below, wrapping modulo 256.
             for (size_t i = 0; i < p.size(); ++i) p.r[i] = p.g[i] + 10 + (i * 7 % 3 == 0), p.b[i] = p.g[i] - 10;
             return p;
         }()},
        {"tinted grey, noisy",
         [] {
             Planes p = noise(60, 40, 9);
             // Green copies the noisy red, and red and blue then sit at fixed offsets from it,
             // with blue alternating by one.
             for (size_t i = 0; i < p.size(); ++i) p.g[i] = p.r[i], p.r[i] = p.g[i] + 5, p.b[i] = p.g[i] - 7 + (i % 2);
             return p;
         }()},
        {"scaled channels",
         [] {
             Planes p = smooth(96, 64, 10, 4, true, false);
             // Red and blue are green scaled by 5/4 and 3/4, plus a small offset on blue.
             for (size_t i = 0; i < p.size(); ++i) p.r[i] = p.g[i] + p.g[i] / 4, p.b[i] = p.g[i] - p.g[i] / 4 + (i % 3);
             return p;
         }()},
        {"noise", noise(50, 40, 6)},
        {"1 wide", smooth(1, 400, 7, 30, false, true)},
        {"1 high", smooth(400, 1, 8, 30, false, true)},
    };
    std::set<std::string> paths;
    for (const auto& [name, planes] : cases) {
        SCOPED_TRACE(name);
        paths.insert(pathOf(planes));
        // encodeStream takes a mutable view, so it runs on a copy; the original planes serve for
        // the header's alpha flag and for the comparison.
        Planes scratch = planes;
        const std::vector<uint8_t> stream = VP8LEncoder().encodeStream(scratch.view());
        auto decoded = webp_test::oracleDecode(wrap(planes, stream));
        ASSERT_TRUE(decoded) << "dwebp rejected the stream";
        EXPECT_TRUE(decoded->rgba == planes.rgba());
    }
    // Every path label has to be reached by at least one case, or the coverage claim of the test
    // fails.
    for (const char* p : {"palette3", "palette2", "palette1", "palette0", "P", "PX", "G", "GP", "GPX", "direct"}) {
        EXPECT_TRUE(paths.count(p)) << "no case takes path " << p;
    }
}

}  // namespace
}  // namespace img
