#include "image/formats/vp8l_encoder/vp8l_palette.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"
#include "image/util/memory.h"

namespace img {

namespace {

inline uint32_t packArgb(const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* alpha,
                         size_t i) {
    return static_cast<uint32_t>(alpha[i]) << 24 | static_cast<uint32_t>(red[i]) << 16 |
           static_cast<uint32_t>(green[i]) << 8 | blue[i];
}

// Open-addressed set of at most 257 colours; a quarter full at most, so probes stay short.
class ColorSet {
public:
    // True when the colour was not yet present.
    bool insert(uint32_t color) {
        size_t slot = hash(color);
        while (used_[slot]) {
            if (keys_[slot] == color) return false;
            slot = (slot + 1) & (kSlots - 1);
        }
        used_[slot] = true;
        keys_[slot] = color;
        colors_.push_back(color);
        return true;
    }
    const std::vector<uint32_t>& colors() const { return colors_; }

    static constexpr size_t kSlots = 2048;
    static size_t hash(uint32_t c) { return (c * 0x9E3779B1u) >> 21; }

private:
    std::array<uint32_t, kSlots> keys_{};
    std::array<bool, kSlots> used_{};
    std::vector<uint32_t> colors_;
};

// Maps a palette colour to its index with the same hashing.
class ColorIndex {
public:
    explicit ColorIndex(const std::vector<uint32_t>& palette) {
        for (size_t i = 0; i < palette.size(); ++i) {
            size_t slot = ColorSet::hash(palette[i]);
            while (used_[slot]) slot = (slot + 1) & (ColorSet::kSlots - 1);
            used_[slot] = true;
            keys_[slot] = palette[i];
            values_[slot] = static_cast<uint8_t>(i);
        }
    }
    uint8_t find(uint32_t color) const {
        size_t slot = ColorSet::hash(color);
        while (used_[slot] && keys_[slot] != color) slot = (slot + 1) & (ColorSet::kSlots - 1);
        return values_[slot];
    }

private:
    std::array<uint32_t, ColorSet::kSlots> keys_{};
    std::array<uint8_t, ColorSet::kSlots> values_{};
    std::array<bool, ColorSet::kSlots> used_{};
};

// First position j in [from, count) whose pixel differs from the one before it; count if none.
size_t nextChange(PlaneView planes, size_t from, size_t count) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    size_t j = from;
#if defined(__SSE2__)
    // Sixteen pixels at a time: flat areas are skipped without packing a word per pixel.
    const auto same = [&](const uint8_t* plane) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + j)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + j - 1)));
    };
    for (; j + 16 <= count; j += 16) {
        const __m128i all =
            _mm_and_si128(_mm_and_si128(same(red), same(green)), _mm_and_si128(same(blue), same(alpha)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(all));
        if (mask != 0xffff) return j + static_cast<size_t>(__builtin_ctz(~mask));
    }
#endif
    while (j < count && packArgb(red, green, blue, alpha, j) == packArgb(red, green, blue, alpha, j - 1)) ++j;
    return j;
}

}  // namespace

std::optional<std::vector<uint32_t>> buildPalette(PlaneView planes) {
    const size_t pixelCount = planes.size();
    ColorSet set;
    // Only the first pixel of each run of one colour can add a colour.
    for (size_t i = 0; i < pixelCount; i = nextChange(planes, i + 1, pixelCount)) {
        if (set.insert(packArgb(planes.red, planes.green, planes.blue, planes.alpha, i)) &&
            set.colors().size() > kMaxPaletteSize)
            return std::nullopt;
    }
    std::vector<uint32_t> palette = set.colors();
    std::sort(palette.begin(), palette.end());
    return palette;
}

int paletteBits(int paletteSize) {
    if (paletteSize <= 2) return 3;
    if (paletteSize <= 4) return 2;
    if (paletteSize <= 16) return 1;
    return 0;
}

namespace {

// Bytes per row of the index image of a palette of `paletteSize` colours.
int indexRowBytes(int paletteSize, int width) {
    const int bits = paletteBits(paletteSize);
    return (width + (1 << bits) - 1) >> bits;
}

// The index image into `out`, which may be any of the planes: each byte is written only after
// every pixel it could overwrite has been read (a row of indices is no longer than its row of
// pixels, and a group's byte is set by its first pixel before the rest add their bits).
void bundleInto(const std::vector<uint32_t>& palette, PlaneView planes, uint8_t* out) {
    // Locals: the loop's byte stores could otherwise alias the view.
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    const int width = planes.width;
    const int height = planes.height;
    const int bits = paletteBits(static_cast<int>(palette.size()));
    const int packedWidth = indexRowBytes(static_cast<int>(palette.size()), width);
    const int bitsPerIndex = 8 >> bits;
    const int groupMask = (1 << bits) - 1;
    const ColorIndex index(palette);
    uint32_t lastColor = packArgb(red, green, blue, alpha, 0);
    uint8_t lastIndex = index.find(lastColor);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* rowOut = out + static_cast<size_t>(y) * static_cast<size_t>(packedWidth);
        for (int x = 0; x < width; ++x) {
            const uint32_t color = packArgb(red, green, blue, alpha, row + x);
            if (color != lastColor) {
                lastColor = color;
                lastIndex = index.find(color);
            }
            const int shift = bitsPerIndex * (x & groupMask);
            uint8_t& byte = rowOut[x >> bits];
            byte = static_cast<uint8_t>((shift == 0 ? 0 : byte) | lastIndex << shift);
        }
    }
}

}  // namespace

std::vector<uint8_t> bundlePaletteIndices(const std::vector<uint32_t>& palette, PlaneView planes) {
    const int packedWidth = indexRowBytes(static_cast<int>(palette.size()), planes.width);
    std::vector<uint8_t> indices;
    sizeForWriting(indices, static_cast<size_t>(packedWidth) * static_cast<size_t>(planes.height));
    bundleInto(palette, planes, indices.data());
    return indices;
}

void writePaletteImage(VP8LBitWriter& writer, const std::vector<uint32_t>& palette, MutablePlaneView planes,
                       int threads) {
    const int n = static_cast<int>(palette.size());
    writer.writeBits(1, 1);  // transform present
    writer.writeBits(3, 2);  // colour indexing
    writer.writeBits(n - 1, 8);

    // The palette is stored delta-coded, each entry relative to the one before.
    std::vector<uint8_t> pr(n), pg(n), pb(n), pa(n);
    uint32_t prev = 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t c = palette[i];
        pa[i] = static_cast<uint8_t>((c >> 24) - (prev >> 24));
        pr[i] = static_cast<uint8_t>((c >> 16) - (prev >> 16));
        pg[i] = static_cast<uint8_t>((c >> 8) - (prev >> 8));
        pb[i] = static_cast<uint8_t>(c - prev);
        prev = c;
    }
    writeImageStream(writer, {pr.data(), pg.data(), pb.data(), pa.data(), n, 1}, false);
    writer.writeBits(0, 1);  // no further transform

    // The planes are spent once their indices are taken: the index image goes into the green
    // plane and the other three planes of the stream are one zeroed plane, so no new memory is
    // needed for them.
    const int packedWidth = indexRowBytes(n, planes.width);
    bundleInto(palette, planes, planes.green);
    std::fill_n(planes.red, static_cast<size_t>(packedWidth) * static_cast<size_t>(planes.height), uint8_t{0});
    writeImageStream(writer, {planes.red, planes.green, planes.red, planes.red, packedWidth, planes.height}, true,
                     threads);
}

}  // namespace img
