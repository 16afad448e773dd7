// Layer records, their channel data, and compositing of the layers into one RGBA image.
#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "image/formats/psd/psd_internal.h"

namespace img::psd {

namespace {

// Pascal name padded so that length byte and text take a multiple of 4 bytes.
void skipLayerName(ByteReader& r) {
    const size_t n = r.readByte();
    r.skip(std::min(r.remaining(), ((n + 4) & ~size_t(3)) - 1));
}

// Additional layer information (effects, text, section dividers, ...): skipped, each block kept
// inside the record's extra data.
void skipAdditionalInfo(ByteReader& r) {
    while (r.remaining() >= 12) {
        const uint32_t sig = r.readUint32();
        if (sig != fourCc("8BIM") && sig != fourCc("8B64")) break;
        r.skip(4);  // key
        const uint32_t length = r.readUint32();
        r.skip(std::min<size_t>(r.remaining(), length));
    }
}

Layer readRecord(ByteReader& r, std::vector<uint64_t>& lengths) {
    Layer layer;
    layer.top = r.readInt32();
    layer.left = r.readInt32();
    layer.bottom = r.readInt32();
    layer.right = r.readInt32();
    const int count = r.readUint16();
    // Six bytes per channel must be there before the list is sized.
    if (static_cast<size_t>(count) * 6 > r.remaining()) throw ImageException(kInvalidLayerData);
    layer.channels.resize(static_cast<size_t>(count));
    lengths.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        layer.channels[static_cast<size_t>(i)].id = r.readInt16();
        lengths[static_cast<size_t>(i)] = r.readUint32();
    }
    const uint32_t sig = r.readUint32();
    if (sig != fourCc("8BIM") && sig != fourCc("8B64")) throw ImageException(kInvalidLayerData);
    layer.blendKey = r.readUint32();
    layer.opacity = r.readByte();
    r.skip(1);  // clipping
    layer.flags = r.readByte();
    r.skip(1);  // filler
    ByteReader extra = r.readSubReader(r.readUint32());
    extra.skip(extra.readUint32());  // layer mask / adjustment layer data
    extra.skip(extra.readUint32());  // blending ranges
    if (!extra.isEOS()) skipLayerName(extra);
    skipAdditionalInfo(extra);
    return layer;
}

}  // namespace

std::vector<Layer> readLayerInfo(ByteReader block, int64_t maxPixels, PixelBudget& budget) {
    std::vector<Layer> layers;
    if (block.isEOS()) return layers;
    try {
        // A negative count only says that the first alpha channel is the merged transparency.
        const int count = std::abs(static_cast<int>(block.readInt16()));
        // A record takes at least 34 bytes: refuse counts the block cannot hold before sizing.
        if (static_cast<size_t>(count) * 34 > block.remaining()) throw ImageException(kInvalidLayerData);
        std::vector<std::vector<uint64_t>> lengths(static_cast<size_t>(count));
        layers.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            layers.push_back(readRecord(block, lengths[static_cast<size_t>(i)]));
            const Layer& l = layers.back();
            checkPixels(l.width(), l.height(), maxPixels, true);
            budget.add(l.width(), l.height());
        }
        // Channel data follows the records in the same order, each channel by its declared length.
        for (size_t i = 0; i < layers.size(); ++i) {
            for (size_t c = 0; c < layers[i].channels.size(); ++c) {
                const uint64_t n = lengths[i][c];
                if (n > block.remaining()) throw ImageException(kInvalidLayerData);
                layers[i].channels[c].data = block.readBytes(static_cast<size_t>(n));
            }
        }
    } catch (const std::out_of_range&) {
        throw ImageException(kInvalidLayerData);
    }
    return layers;
}

namespace {

template <class T>
double load(const T* p) {
    if constexpr (std::is_same_v<T, float>) {
        return *p;
    } else {
        return *p / static_cast<double>(std::numeric_limits<T>::max());
    }
}

template <class T>
void store(T* p, double v) {
    if constexpr (std::is_same_v<T, float>) {
        *p = static_cast<float>(v);
    } else {
        constexpr double m = std::numeric_limits<T>::max();
        *p = static_cast<T>(std::clamp(v, 0.0, 1.0) * m + 0.5);  // round half up, without a libm call
    }
}

struct DecodedLayer {
    std::vector<std::vector<uint8_t>> color;  // one plane per colour channel, empty when absent
    std::vector<uint8_t> alpha;
    uint64_t bytesPerRow = 0;
};

DecodedLayer decodeLayer(const Layer& layer, int depth, int numColor) {
    DecodedLayer d;
    d.color.resize(static_cast<size_t>(numColor));
    d.bytesPerRow = rowBytes(layer.width(), depth);
    for (const LayerChannel& ch : layer.channels) {
        std::vector<uint8_t>* plane = nullptr;
        if (ch.id == -1)
            plane = &d.alpha;
        else if (ch.id >= 0 && ch.id < numColor)
            plane = &d.color[static_cast<size_t>(ch.id)];
        if (!plane) continue;  // user and vector masks are not applied
        try {
            ByteReader r(ch.data, true);
            const int compression = r.readUint16();
            if (compression > 1) throw ImageException(kBadCompression + std::to_string(compression));
            readPlanes(r, compression, 1, 1, d.bytesPerRow, layer.height(), *plane);
        } catch (const std::out_of_range&) {
            throw ImageException(kInvalidLayerData);
        }
    }
    return d;
}

template <class T>
void compositeInto(Image& canvas, const Header& header, const std::vector<Layer>& layers,
                   const IndexedPalette& palette) {
    const int numColor = colorChannels(header.mode, header.channels);
    const ColorMode colorMode =
        numColor == 1 && header.mode == ColorMode::multichannel ? ColorMode::grayscale : header.mode;
    const int64_t cw = canvas.width(), ch = canvas.height();
    T* out = reinterpret_cast<T*>(canvas.bytes());
    for (const Layer& layer : layers) {
        if (!layer.visible() || layer.opacity == 0 || layer.width() <= 0 || layer.height() <= 0) continue;
        const int64_t x0 = std::max<int64_t>(0, layer.left), x1 = std::min(cw, layer.right);
        const int64_t y0 = std::max<int64_t>(0, layer.top), y1 = std::min(ch, layer.bottom);
        if (x0 >= x1 || y0 >= y1) continue;
        const DecodedLayer d = decodeLayer(layer, header.depth, numColor);
        const BlendMode mode = blendModeFromKey(layer.blendKey);
        const double opacity = layer.opacity / 255.0;
        // A missing colour channel repeats channel 0, so a one-channel layer in an RGB file is grey.
        std::vector<const std::vector<uint8_t>*> planes(static_cast<size_t>(numColor));
        for (int c = 0; c < numColor; ++c) {
            const auto& p = d.color[static_cast<size_t>(c)];
            planes[static_cast<size_t>(c)] = !p.empty() ? &p : (!d.color[0].empty() ? &d.color[0] : nullptr);
        }
        double values[4];
        for (int64_t y = y0; y < y1; ++y) {
            const uint64_t rowOffset = static_cast<uint64_t>(y - layer.top) * d.bytesPerRow;
            for (int64_t x = x0; x < x1; ++x) {
                const int64_t lx = x - layer.left;
                for (int c = 0; c < numColor; ++c) {
                    const auto* p = planes[static_cast<size_t>(c)];
                    values[c] = p ? sampleAt(p->data() + rowOffset, lx, header.depth) : 0.0;
                }
                double rgb[3];
                double as = d.alpha.empty() ? 1.0 : sampleAt(d.alpha.data() + rowOffset, lx, header.depth);
                as *= pixelToRgb(colorMode, header.depth, values, palette, rgb) * opacity;
                if (as <= 0) continue;
                T* o = out + (static_cast<size_t>(y) * static_cast<size_t>(cw) + static_cast<size_t>(x)) * 4;
                const double ab = load(o + 3);
                if (ab <= 0 || (as >= 1 && mode == BlendMode::normal)) {
                    // Nothing below, or an opaque normal pixel: the source as it is.
                    for (int c = 0; c < 3; ++c) store(o + c, rgb[c]);
                    store(o + 3, as);
                    continue;
                }
                const double ao = as + ab * (1 - as);
                for (int c = 0; c < 3; ++c) {
                    const double cb = load(o + c);
                    const double mixed = blendChannel(mode, cb, rgb[c]);
                    const double co = (as * (1 - ab) * rgb[c] + as * ab * mixed + (1 - as) * ab * cb) / ao;
                    store(o + c, co);
                }
                store(o + 3, ao);
            }
        }
    }
}

}  // namespace

Image compositeLayers(const Header& header, const std::vector<Layer>& layers, const IndexedPalette& palette) {
    const Format format = header.depth == 16 ? Format::uint16 : header.depth == 32 ? Format::float32 : Format::uint8;
    Image canvas(static_cast<int>(header.width), static_cast<int>(header.height), {.format = format, .numChannels = 4});
    if (format == Format::uint16)
        compositeInto<uint16_t>(canvas, header, layers, palette);
    else if (format == Format::float32)
        compositeInto<float>(canvas, header, layers, palette);
    else
        compositeInto<uint8_t>(canvas, header, layers, palette);
    return canvas;
}

}  // namespace img::psd
