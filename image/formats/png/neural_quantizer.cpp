/*
 * Builds a colour palette for an image by training a one-dimensional network of colour entries on
 * its pixels, then maps pixels to their nearest palette entry. The constructor seeds three special
 * entries and a grey ramp. addImage then trains on the frame's RGB bytes and rebuilds the palette.
 * learn draws pixels with a fixed stride, and contest picks which entry each one pulls. The winner
 * and its index neighbours move toward that pixel while the learning rate and radius shrink.
 * buildPalette rounds the entries, sorts them by green and builds greenIndex_, which
 * getColorIndexRgb and getIndexImage use to search outward by green. network_ keeps entries as
 * B,G,R, while colors_ and the palette hold R,G,B.
 */
#include "image/formats/png/neural_quantizer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace img {

namespace {

constexpr int kSpecials = 3;  // black, white, background: never trained
constexpr int kBackground = 2;
constexpr int kCycles = 100;
constexpr int kInitAlpha = 1024;
constexpr int kRadiusBiasShift = 6;
constexpr int kInitRadius = 32 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kRadBias = 256;
constexpr double kAlphaRadBias = 262144.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = 1.0;
constexpr int kMinPixels = 1508;
constexpr int kPrimes[4] = {499, 491, 487, 503};

// Raster-order R, G, B bytes of a frame, palette entries resolved.
std::vector<uint8_t> frameRgb8(const Image& image) {
    // An image without data yields a zero-filled buffer of the full size.
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    if (!image.hasData()) return rgb;
    // Palette images are converted from the palette's sample format.
    const Format from = image.hasPalette() ? image.palette()->format() : image.format();
    Image& im = const_cast<Image&>(image);
    Pixel p;
    size_t o = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            im.getPixel(x, y, p);
            rgb[o++] = static_cast<uint8_t>(convertSample(p.r(), from, Format::uint8));
            rgb[o++] = static_cast<uint8_t>(convertSample(p.g(), from, Format::uint8));
            rgb[o++] = static_cast<uint8_t>(convertSample(p.b(), from, Format::uint8));
        }
    return rgb;
}

}  // namespace

NeuralQuantizer::NeuralQuantizer(const Image& image) {
    network_[0] = {0, 0, 0};
    network_[1] = {255, 255, 255};
    network_[2] = {0, 0, 0};
    for (int i = kSpecials; i < kNetSize; ++i) {
        // Evenly spaced greys from 0 upward, in steps of 255/253.
        const double v = (i - kSpecials) * 255.0 / 253.0;
        network_[i] = {v, v, v};
    }
    freq_.fill(1.0 / kNetSize);
    bias_.fill(0.0);
    addImage(image);
}

void NeuralQuantizer::addImage(const Image& image) {
    learn(frameRgb8(image));
    buildPalette();
}

// Uses Manhattan distance over the B,G,R entries, skipping the specials. The plain nearest entry
// gets the frequency credit, while the entry nearest after subtracting its bias is returned for
// training. Frequent winners build up a lower bias, which lets rarely chosen entries win.
int NeuralQuantizer::contest(double b, double g, double r) {
    double bestDistance = 1e30, bestBiasDistance = 1e30;
    int bestPos = kSpecials, bestBiasPos = kSpecials;
    for (int i = kSpecials; i < kNetSize; ++i) {
        const auto& n = network_[i];
        const double dist = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
        if (dist < bestDistance) {
            bestDistance = dist;
            bestPos = i;
        }
        const double biasDistance = dist - bias_[i];
        if (biasDistance < bestBiasDistance) {
            bestBiasDistance = biasDistance;
            bestBiasPos = i;
        }
        freq_[i] -= freq_[i] * kBeta;
        bias_[i] += freq_[i];
    }
    freq_[bestPos] += kBeta;
    bias_[bestPos] -= kBetaGamma;
    return bestBiasPos;
}

void NeuralQuantizer::alterNeighbours(int alpha, int rad, int i, double b, double g, double r) {
    // lo is kSpecials-1, so the downward walk stops before the special entries.
    const int lo = std::max(i - rad, kSpecials - 1);
    const int hi = std::min(i + rad, kNetSize);
    int j = i + 1, k = i - 1, d = 1;
    const int rad2 = rad * rad;
    while (j < hi || k > lo) {
        // The weight falls off with distance d and reaches 0 at d=rad. For example, alpha=1024,
        // rad=4 and d=1 give 1024*240/262144 = 0.9375.
        const double a = alpha * (((rad2 - d * d) * kRadBias) / rad2) / kAlphaRadBias;
        ++d;
        if (j < hi) {
            auto& n = network_[j++];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
        }
        if (k > lo) {
            auto& n = network_[k--];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
        }
    }
}

void NeuralQuantizer::learn(const std::vector<uint8_t>& rgb) {
    const int64_t pixels = static_cast<int64_t>(rgb.size() / 3);
    if (pixels == 0) return;
    // Images of up to 1508 pixels use every pixel in order. Larger ones sample a tenth of their
    // pixels and decay alpha by 1/33 instead of 1/30.
    const bool small = pixels <= kMinPixels;
    const int sampling = small ? 1 : 10;
    const int alphaDecrease = 30 + (sampling - 1) / 3;
    const int64_t samples = pixels / sampling;
    // Rate and radius shrink every delta samples, about kCycles times in all. For example, 100000
    // pixels give 10000 samples and delta 100.
    int64_t delta = samples / kCycles;
    if (delta == 0) delta = 1;
    int64_t step = 1;
    if (!small) {
        // The first prime that does not divide the pixel count is taken, so the wrapping stride
        // visits scattered pixels without repeating early. 100000 pixels keep 499.
        step = kPrimes[0];
        if (pixels % kPrimes[0] == 0) {
            step = kPrimes[1];
            if (pixels % kPrimes[1] == 0) {
                step = kPrimes[2];
                if (pixels % kPrimes[2] == 0) step = kPrimes[3];
            }
        }
    }

    int alpha = kInitAlpha;
    int radius = kInitRadius;
    // radius has 6 fraction bits: 32<<6 = 2048 gives rad 32. A rad of 1 or less turns neighbour
    // updates off.
    int rad = radius >> kRadiusBiasShift;
    if (rad <= 1) rad = 0;

    int64_t pos = 0;
    for (int64_t i = 0; i < samples;) {
        const double r = rgb[pos * 3], g = rgb[pos * 3 + 1], b = rgb[pos * 3 + 2];
        // The first sampled pixel becomes the background entry.
        if (i == 0) network_[kBackground] = {b, g, r};
        bool special = false;
        // Pixels that exactly match a special entry do not train the network.
        for (int s = 0; s < kSpecials && !special; ++s)
            special = network_[s][0] == b && network_[s][1] == g && network_[s][2] == r;
        if (!special) {
            const int j = contest(b, g, r);
            // a starts at 1, so early winners jump fully onto their pixel.
            const double a = static_cast<double>(alpha) / kInitAlpha;
            auto& n = network_[j];
            n[0] -= a * (n[0] - b);
            n[1] -= a * (n[1] - g);
            n[2] -= a * (n[2] - r);
            if (rad > 0) alterNeighbours(alpha, rad, j, b, g, r);
        }
        pos += step;
        while (pos >= pixels) pos -= pixels;
        ++i;
        if (i % delta == 0) {
            // For example, alpha goes from 1024 to 993 after the first cycle, and radius from 2048
            // to 1980, which gives rad 30.
            alpha -= alpha / alphaDecrease;
            radius -= radius / kRadiusDecrease;
            rad = radius >> kRadiusBiasShift;
            if (rad <= 1) rad = 0;
        }
    }
}

void NeuralQuantizer::buildPalette() {
    std::array<std::array<int, 3>, kNetSize> rounded{};
    for (int i = 0; i < kNetSize; ++i)
        for (int c = 0; c < 3; ++c) {
            // Index 2-c turns B,G,R into R,G,B. Values are rounded, then clamped into 0..255.
            const int v = static_cast<int>(network_[i][2 - c] + 0.5);
            rounded[i][c] = std::clamp(v, 0, 255);
        }
    std::array<int, kNetSize> order{};
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps entries of equal green in network order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rounded[a][1] < rounded[b][1]; });
    for (int i = 0; i < kNetSize; ++i) colors_[i] = rounded[order[i]];

    // greenIndex_[g]: where the search for green g starts.
    int previous = 0, start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        const int g = colors_[i][1];
        if (g != previous) {
            // Each present green maps to the middle of its run of entries. Missing greens map to
            // the first entry of the next larger green. For example, sorted greens 10,10,10,20
            // give greenIndex_[10]=1 and greens 11..19 map to 3.
            greenIndex_[previous] = (start + i) >> 1;
            for (int j = previous + 1; j < g; ++j) greenIndex_[j] = i;
            previous = g;
            start = i;
        }
    }
    // The last green's run ends at the final entry. Greens above the largest map to that entry.
    greenIndex_[previous] = (start + kNetSize - 1) >> 1;
    for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = kNetSize - 1;

    palette_ = std::make_shared<Palette>(kNetSize, 3);
    uint8_t* p = palette_->data();
    for (int i = 0; i < kNetSize; ++i)
        for (int c = 0; c < 3; ++c) p[i * 3 + c] = static_cast<uint8_t>(colors_[i][c]);
}

int NeuralQuantizer::getColorIndexRgb(int r, int g, int b) const {
    int best = -1;
    // 1000 exceeds the largest Manhattan distance of 765, so the first entry examined always
    // becomes best.
    int bestDistance = 1000;
    int i = greenIndex_[std::clamp(g, 0, 255)];
    int j = i - 1;
    while (i < kNetSize || j >= 0) {
        if (i < kNetSize) {
            const auto& c = colors_[i];
            int dist = c[1] - g;
            if (dist < 0) dist = -dist;
            // Entries are sorted by green, so once the green difference alone reaches the best
            // distance, nothing further in this direction can be closer.
            if (dist >= bestDistance) {
                i = kNetSize;
            } else {
                dist += std::abs(c[0] - r) + std::abs(c[2] - b);
                if (dist < bestDistance) {
                    bestDistance = dist;
                    best = i;
                }
                ++i;
            }
        }
        if (j >= 0) {
            const auto& c = colors_[j];
            int dist = g - c[1];
            if (dist < 0) dist = -dist;
            if (dist >= bestDistance) {
                j = -1;
            } else {
                dist += std::abs(c[0] - r) + std::abs(c[2] - b);
                if (dist < bestDistance) {
                    bestDistance = dist;
                    best = j;
                }
                --j;
            }
        }
    }
    return best < 0 ? 0 : best;
}

// Each pixel gets its nearest palette index. Frame timing, type, index, ICC profile and text
// entries are copied from the source.
Image NeuralQuantizer::getIndexImage(const Image& image) const {
    const int w = image.width(), h = image.height();
    ImageData indices(w, h, Format::uint8, 1, palette_);
    const std::vector<uint8_t> rgb = frameRgb8(image);
    uint8_t* out = indices.bytes();
    for (size_t p = 0, n = static_cast<size_t>(w) * h; p < n; ++p)
        out[p] = static_cast<uint8_t>(getColorIndexRgb(rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]));
    Image result(std::move(indices));
    result.frameDuration = image.frameDuration;
    result.frameType = image.frameType;
    result.frameIndex = image.frameIndex;
    result.iccp = image.iccp;
    for (const auto& [k, v] : image.textData()) result.addTextData(k, v);
    return result;
}

}  // namespace img
