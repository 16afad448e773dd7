/*
 * Decodes the flattened picture of a layered document with a version-1 header. doStartDecode
 * checks the 26-byte header and keeps it. doDecodeFrame walks the colour-mode data (palette), the
 * image resources (transparent index) and the layer and mask section, then bounds the raw size the
 * file could expand to before any large allocation. With no merged image data but some layers, the
 * layers are composited. Otherwise decodeMerged reads the raw or PackBits-compressed channel
 * planes and writes packed 1-bit, paletted 8-bit, interleaved direct samples, or per-pixel RGB.
 */
#include "image/formats/psd/psd_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace img {

using namespace psd;

namespace psd {

// Gives the number of colour planes the output uses. Multichannel documents with three or more
// channels are treated as RGB and with fewer as grey; grey, duotone, indexed and bitmap use one.
int colorChannels(ColorMode mode, int fileChannels) {
    switch (mode) {
        case ColorMode::rgb:
        case ColorMode::lab: return 3;
        case ColorMode::cmyk: return 4;
        case ColorMode::multichannel: return fileChannels >= 3 ? 3 : 1;
        default: return 1;
    }
}

void unpackBits(std::span<const uint8_t> in, std::span<uint8_t> out) {
    size_t i = 0, o = 0;
    while (i < in.size() && o < out.size()) {
        // This is PackBits. A header n of 0 or more copies n + 1 literal bytes, -127..-1 repeats
        // the next byte 1 - n times, and -128 is skipped. For example, -3 followed by 7 writes
        // four 7s.
        const int n = static_cast<int8_t>(in[i++]);
        if (n >= 0) {
            // Counts are clamped to both buffers so a corrupt run cannot overrun; i still advances
            // by the full n + 1, so the loop ends.
            const size_t count = std::min({static_cast<size_t>(n) + 1, in.size() - i, out.size() - o});
            std::memcpy(out.data() + o, in.data() + i, count);
            i += static_cast<size_t>(n) + 1;
            o += count;
        } else if (n != -128 && i < in.size()) {
            const size_t count = std::min(static_cast<size_t>(1 - n), out.size() - o);
            std::memset(out.data() + o, in[i++], count);
            o += count;
        }
    }
    // Output the runs did not reach is zeroed, so short or damaged rows leave no stale bytes.
    if (o < out.size()) std::memset(out.data() + o, 0, out.size() - o);
}

void readPlanes(ByteReader& r, int compression, int planes, int keep, uint64_t bytesPerRow, int64_t rows,
                std::vector<uint8_t>& out) {
    // Planes are stored one after another, each rows × bytesPerRow bytes.
    const uint64_t planeBytes = bytesPerRow * static_cast<uint64_t>(rows);
    if (compression == 0) {
        // All planes must be in the data before the kept ones are copied out.
        const auto raw = r.readBytes(static_cast<size_t>(planeBytes * static_cast<uint64_t>(planes)));
        // Only the first keep planes go into out; the rest are dropped.
        out.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(planeBytes * static_cast<uint64_t>(keep)));
        return;
    }
    const uint64_t numRows = static_cast<uint64_t>(rows) * static_cast<uint64_t>(planes);
    // Compressed planes begin with a 16-bit byte count for every row of every plane, followed by
    // the packed rows in the same order.
    ByteReader counts = r.readSubReader(static_cast<size_t>(numRows * 2));
    out.assign(static_cast<size_t>(planeBytes * static_cast<uint64_t>(keep)), 0);
    for (uint64_t row = 0; row < numRows; ++row) {
        const auto packed = r.readBytes(counts.readUint16());
        // Rows of dropped planes are still read, so the reader ends after the whole block; only
        // rows of the first keep planes are unpacked, each into its own slot.
        if (row < static_cast<uint64_t>(rows) * static_cast<uint64_t>(keep))
            unpackBits(packed, std::span(out).subspan(static_cast<size_t>(row * bytesPerRow),
                                                      static_cast<size_t>(bytesPerRow)));
    }
}

void labToRgb(double l, double a, double b, double rgb[3]) {
    constexpr double eps = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    // finv inverts the Lab companding using eps and kappa; x and z are scaled by the reference
    // white, and the matrix and final curve give gamma-encoded sRGB.
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    auto finv = [&](double t) { return t * t * t > eps ? t * t * t : (116 * t - 16) / kappa; };
    const double x = 0.95047 * finv(fx), y = finv(fy), z = 1.08883 * finv(fz);
    const double lin[3] = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
                           -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
                           0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    for (int c = 0; c < 3; ++c) {
        // Out-of-gamut linear values are clamped before the transfer curve, so pow never sees a
        // negative base.
        const double v = std::clamp(lin[c], 0.0, 1.0);
        rgb[c] = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    }
}

// Maps one pixel's normalised samples v (0..1) to RGB in 0..1 and returns its alpha factor. That
// factor is 0 only for an indexed pixel at the transparent index.
double pixelToRgb(ColorMode mode, int depth, const double* v, const IndexedPalette& palette, double rgb[3]) {
    switch (mode) {
        case ColorMode::indexed: {
            const double top = depth == 1 ? 1 : depth == 16 ? 65535 : 255;
            // The sample is turned back into an index at its depth, so v 0.5 at depth 8 gives
            // lround(127.5) = 128. The palette holds 256 reds, then 256 greens, then 256 blues.
            const int index = static_cast<int>(std::clamp(std::lround(v[0] * top), 0L, 255L));
            for (int c = 0; c < 3; ++c) rgb[c] = palette.rgb[static_cast<size_t>(c * 256 + index)] / 255.0;
            return index == palette.transparentIndex ? 0.0 : 1.0;
        }
        case ColorMode::rgb:
        case ColorMode::multichannel: rgb[0] = v[0], rgb[1] = v[1], rgb[2] = v[2]; return 1;
        case ColorMode::cmyk:
            // Stored inverted (1 is no ink); the plain formula of the common readers, without a profile.
            for (int c = 0; c < 3; ++c) rgb[c] = v[c] * v[3];
            return 1;
        case ColorMode::lab:
            // L spans 0..100. The 16-bit a and b centre on 32768 and are divided by 256 into the
            // 8-bit scale, which centres on 128.
            if (depth == 16)
                labToRgb(v[0] * 100, (v[1] * 65535 - 32768) / 256, (v[2] * 65535 - 32768) / 256, rgb);
            else
                labToRgb(v[0] * 100, v[1] * 255 - 128, v[2] * 255 - 128, rgb);
            return 1;
        case ColorMode::bitmap:
            rgb[0] = rgb[1] = rgb[2] = depth == 1 ? 1 - v[0] : v[0];  // a set bit is black
            return 1;
        default: rgb[0] = rgb[1] = rgb[2] = v[0]; return 1;
    }
}

}  // namespace psd

namespace {

bool readHeader(std::span<const uint8_t> bytes, Header& h) {
    // The header is 26 bytes, read in this order: signature (4), version (2), six skipped bytes,
    // channels (2), height (4), width (4), depth (2) and mode (2).
    if (bytes.size() < 26) return false;
    ByteReader r(bytes, true);
    if (r.readUint32() != fourCc("8BPS")) return false;
    h.version = r.readUint16();
    r.skip(6);
    h.channels = r.readUint16();
    h.height = r.readUint32();
    h.width = r.readUint32();
    h.depth = r.readUint16();
    // The mode is cast unchecked; doStartDecode rejects unknown values through knownMode.
    h.mode = static_cast<ColorMode>(r.readUint16());
    return true;
}

bool knownMode(ColorMode m) {
    switch (m) {
        case ColorMode::bitmap:
        case ColorMode::grayscale:
        case ColorMode::indexed:
        case ColorMode::rgb:
        case ColorMode::cmyk:
        case ColorMode::multichannel:
        case ColorMode::duotone:
        case ColorMode::lab: return true;
    }
    return false;
}

uint64_t mulSat(uint64_t a, uint64_t b) {
    uint64_t r;
    // Saturating at UINT64_MAX makes size estimates from huge header values compare as too large
    // instead of wrapping.
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

uint64_t addSat(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// Image resource 1047 holds the transparent index of an indexed image.
int transparentIndex(ByteReader r) {
    // Each block has a signature, a 16-bit id, a length-prefixed name padded to even size, a
    // 32-bit size and data padded to even size. An empty name, for example, takes 2 bytes.
    try {
        while (r.remaining() >= 12) {
            // The scan stops at the first block without the signature, and the result stays -1.
            if (r.readUint32() != fourCc("8BIM")) break;
            const int id = r.readUint16();
            const size_t nameLength = r.readByte();
            r.skip(nameLength + ((nameLength + 1) & 1));
            const uint32_t size = r.readUint32();
            ByteReader data = r.readSubReader(size);
            // Odd-sized data is followed by one pad byte, which is skipped only if present.
            if (size & 1) r.skip(std::min<size_t>(1, r.remaining()));
            if (id == 1047 && size >= 2) return data.readUint16();
        }
    } catch (const std::out_of_range&) {
        // Damaged resources only lose the transparent index.
    }
    return -1;
}

bool isDirectMode(ColorMode m) {
    // In these modes the stored samples already are the output channels and only need
    // interleaving.
    return m == ColorMode::grayscale || m == ColorMode::duotone || m == ColorMode::rgb || m == ColorMode::multichannel;
}

bool modeHasAlpha(ColorMode m) {
    // Only these modes read an extra plane after the colour planes as alpha; indexed, bitmap and
    // multichannel never do.
    return m == ColorMode::grayscale || m == ColorMode::duotone || m == ColorMode::rgb || m == ColorMode::cmyk ||
           m == ColorMode::lab;
}

// Planes of direct-colour samples interleaved into the image, big-endian to native order.
template <class T>
void interleave(Image& image, const std::vector<uint8_t>& planes, const std::vector<size_t>& planeOf,
                uint64_t planeBytes) {
    // planeOf maps each output channel to a plane index. Planes lie planeBytes apart, and each
    // output pixel is n samples wide.
    const int n = image.data()->storedChannels();
    const size_t count = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
    T* out = reinterpret_cast<T*>(image.bytes());
    for (int c = 0; c < n; ++c) {
        const uint8_t* p = planes.data() + planeOf[static_cast<size_t>(c)] * planeBytes;
        T* o = out + c;
        for (size_t i = 0; i < count; ++i, o += n) {
            if constexpr (sizeof(T) == 1) {
                *o = p[i];
            } else if constexpr (sizeof(T) == 2) {
                *o = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
            } else {
                // 32-bit samples are big-endian floats, assembled into a native uint32 and
                // reinterpreted bit for bit.
                const uint8_t* s = p + 4 * i;
                *o = std::bit_cast<float>(uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | s[3]);
            }
        }
    }
}

double sample(const uint8_t* plane, uint64_t bytesPerRow, int64_t x, int64_t y, int depth) {
    // Rows lie bytesPerRow apart, so packed depths are addressed by row and then by x.
    return sampleAt(plane + static_cast<uint64_t>(y) * bytesPerRow, x, depth);
}

template <class T>
void storeSample(T* p, double v) {
    if constexpr (std::is_same_v<T, float>) {
        *p = static_cast<float>(v);
    } else {
        // For example, 0.5 stored as uint8 becomes 127.5 + 0.5 = 128 after truncation.
        constexpr double m = std::numeric_limits<T>::max();
        *p = static_cast<T>(std::clamp(v, 0.0, 1.0) * m + 0.5);  // round half up, without a libm call
    }
}

// Every pixel through the colour conversion: CMYK, Lab, indexed at other depths, 1-bit colour.
template <class T>
void convertPixels(Image& image, const Header& h, const std::vector<uint8_t>& planes,
                   const std::vector<size_t>& planeOf, int alphaPlane, uint64_t bytesPerRow,
                   const IndexedPalette& palette) {
    const int numColor = colorChannels(h.mode, h.channels);
    const uint64_t planeBytes = bytesPerRow * static_cast<uint64_t>(h.height);
    const int n = image.data()->storedChannels();
    // A multichannel document with fewer than three channels is converted as grey.
    const ColorMode mode = numColor == 1 && h.mode == ColorMode::multichannel ? ColorMode::grayscale : h.mode;
    T* o = reinterpret_cast<T*>(image.bytes());
    double v[4] = {0, 0, 0, 0}, rgb[3];
    for (int64_t y = 0; y < h.height; ++y) {
        for (int64_t x = 0; x < h.width; ++x, o += n) {
            for (int c = 0; c < numColor; ++c)
                v[c] = sample(planes.data() + planeOf[static_cast<size_t>(c)] * planeBytes, bytesPerRow, x, y, h.depth);
            // The alpha factor is multiplied by the alpha plane below, so a transparent index
            // stays 0 whatever the plane holds.
            double a = pixelToRgb(mode, h.depth, v, palette, rgb);
            for (int c = 0; c < 3; ++c) storeSample(o + c, rgb[c]);
            // n is 4 only when the image was created with alpha; without an alpha plane, the
            // factor from pixelToRgb is stored alone.
            if (n == 4) {
                if (alphaPlane >= 0)
                    a *= sample(planes.data() + static_cast<size_t>(alphaPlane) * planeBytes, bytesPerRow, x, y,
                                h.depth);
                storeSample(o + 3, a);
            }
        }
    }
}

Image decodeMerged(ByteReader& r, const Header& h, const IndexedPalette& palette) {
    const int compression = r.readUint16();
    // Only 0 (raw) and 1 (PackBits) are read.
    if (compression > 1) throw ImageException(kBadCompression + std::to_string(compression));
    const int numColor = colorChannels(h.mode, h.channels);
    const bool alpha = modeHasAlpha(h.mode) && h.channels > numColor;
    // For example, CMYK with 3 channels gives numColor 4 and keep 3, so the fourth colour channel
    // repeats plane 0.
    const int keep = std::min(h.channels, numColor + (alpha ? 1 : 0));
    const uint64_t bytesPerRow = rowBytes(h.width, h.depth);
    std::vector<uint8_t> planes;
    readPlanes(r, compression, h.channels, keep, bytesPerRow, h.height, planes);
    const int w = static_cast<int>(h.width), height = static_cast<int>(h.height);

    // A colour channel the file lacks repeats plane 0.
    std::vector<size_t> planeOf;
    for (int c = 0; c < numColor; ++c) planeOf.push_back(c < keep ? static_cast<size_t>(c) : 0);
    // The alpha plane directly follows the colour planes.
    const int alphaPlane = alpha ? numColor : -1;

    if (h.depth == 1 && numColor == 1 && !alpha && h.mode != ColorMode::indexed) {
        // One bit per pixel stays packed; bitmap mode stores black as 1.
        Image image(w, height, {.format = Format::uint1, .numChannels = 1});
        const bool invert = h.mode == ColorMode::bitmap;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = planes.data() + static_cast<uint64_t>(y) * bytesPerRow;
            uint8_t* d = image.data()->row(y);
            // Inverting bitmap mode makes 1 the light value, as it already is for grey 1-bit rows,
            // which are copied unchanged.
            for (uint64_t i = 0; i < bytesPerRow; ++i) d[i] = invert ? static_cast<uint8_t>(~s[i]) : s[i];
        }
        return image;
    }
    if (h.mode == ColorMode::indexed && h.depth == 8) {
        // The 768 colour bytes become 256 entries. An alpha column is added only when the
        // transparent index lies in 0..255, and that entry gets 0.
        const bool transparent = palette.transparentIndex >= 0 && palette.transparentIndex < 256;
        auto table = std::make_shared<Palette>(256, transparent ? 4 : 3);
        for (int i = 0; i < 256; ++i)
            table->setRgba(i, palette.rgb[static_cast<size_t>(i)], palette.rgb[static_cast<size_t>(256 + i)],
                           palette.rgb[static_cast<size_t>(512 + i)], i == palette.transparentIndex ? 0 : 255);
        ImageData data(w, height, Format::uint8, 1, table);
        // The samples are palette indices and are copied as one block.
        std::memcpy(data.bytes(), planes.data(), static_cast<size_t>(bytesPerRow * static_cast<uint64_t>(height)));
        return Image(std::move(data));
    }

    const Format format = h.depth == 16 ? Format::uint16 : h.depth == 32 ? Format::float32 : Format::uint8;
    if (isDirectMode(h.mode) && h.depth != 1) {
        Image image(w, height, {.format = format, .numChannels = numColor + (alpha ? 1 : 0)});
        // The alpha plane is appended last, so interleave writes it after the colour channels.
        if (alpha) planeOf.push_back(static_cast<size_t>(alphaPlane));
        const uint64_t planeBytes = bytesPerRow * static_cast<uint64_t>(height);
        if (format == Format::uint16)
            interleave<uint16_t>(image, planes, planeOf, planeBytes);
        else if (format == Format::float32)
            interleave<float>(image, planes, planeOf, planeBytes);
        else
            interleave<uint8_t>(image, planes, planeOf, planeBytes);
        return image;
    }
    const bool withAlpha = alpha || (h.mode == ColorMode::indexed && palette.transparentIndex >= 0);
    // Converted output always has three colour channels, plus alpha for an alpha plane or for a
    // transparent palette index.
    Image image(w, height, {.format = format, .numChannels = withAlpha ? 4 : 3});
    if (format == Format::uint16)
        convertPixels<uint16_t>(image, h, planes, planeOf, alphaPlane, bytesPerRow, palette);
    else if (format == Format::float32)
        convertPixels<float>(image, h, planes, planeOf, alphaPlane, bytesPerRow, palette);
    else
        convertPixels<uint8_t>(image, h, planes, planeOf, alphaPlane, bytesPerRow, palette);
    return image;
}

}  // namespace

bool PsdDecoder::isValidFile(std::span<const uint8_t> bytes) {
    Header h;
    return readHeader(bytes, h);
}

bool PsdDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    // started_ is cleared first, so a start that fails or throws leaves doDecodeFrame returning
    // nothing.
    started_ = false;
    Header h;
    // Large documents (version 2) are not read.
    if (!readHeader(bytes, h) || h.version != 1) return false;
    // Channels, depth and mode are checked here, so doDecodeFrame and decodeMerged can rely on
    // them.
    if (h.channels < 1 || h.channels > 56) throw ImageException(kBadChannels + std::to_string(h.channels));
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        throw ImageException(kBadDepth + std::to_string(h.depth));
    if (!knownMode(h.mode)) throw ImageException(kBadMode + std::to_string(static_cast<int>(h.mode)));
    checkPixels(h.width, h.height, maxPixels);
    header_ = h;
    started_ = true;
    return true;
}

std::optional<Image> PsdDecoder::doDecodeFrame(int index) {
    if (!started_ || index != 0) return std::nullopt;
    const Header& h = header_;
    ByteReader r(bytes_, true);
    // This skips the header already checked in doStartDecode; each following section starts with
    // its 32-bit length.
    r.skip(26);

    IndexedPalette palette;
    const auto colorData = r.readBytes(r.readUint32());
    // At most 768 palette bytes are kept; shorter colour data leaves the rest of palette.rgb
    // untouched.
    std::copy_n(colorData.begin(), std::min<size_t>(colorData.size(), 768), palette.rgb.begin());
    const ByteReader resources = r.readSubReader(r.readUint32());
    if (h.mode == ColorMode::indexed) palette.transparentIndex = transparentIndex(resources);

    // Layer and mask information.
    const uint32_t sectionLength = r.readUint32();
    // A length beyond the data is an error, whereas the later tagged blocks only stop the scan.
    if (sectionLength > r.remaining()) throw ImageException(kInvalidLayerData);
    ByteReader section = r.readSubReader(sectionLength);
    // The same budget object is passed to every readLayerInfo call below.
    PixelBudget budget(maxPixels);
    std::vector<Layer> layers;
    if (section.remaining() >= 4) {
        const uint32_t infoLength = section.readUint32();
        if (infoLength > section.remaining()) throw ImageException(kInvalidLayerData);
        layers = readLayerInfo(section.readSubReader(infoLength), maxPixels, budget);
    }
    // Global mask info is skipped by its length, clamped to what remains.
    if (section.remaining() >= 4) section.skip(std::min<size_t>(section.readUint32(), section.remaining()));
    // 16- and 32-bit documents keep their layers in a tagged block after the global mask.
    while (section.remaining() >= 12) {
        const uint32_t sig = section.readUint32();
        if (sig != fourCc("8BIM") && sig != fourCc("8B64")) break;
        const uint32_t key = section.readUint32();
        const uint32_t length = section.readUint32();
        // A block that overruns the section ends the scan without error.
        if (length > section.remaining()) break;
        ByteReader block = section.readSubReader(length);
        // Layers from a tagged block are used only when the layer info gave none; later blocks are
        // still walked.
        if (layers.empty() && (key == fourCc("Lr16") || key == fourCc("Lr32") || key == fourCc("Layr")))
            layers = readLayerInfo(block, maxPixels, budget);
    }

    // Compressed data can stand for at most so much raw data; refuse before allocating.
    uint64_t raw =
        mulSat(mulSat(rowBytes(h.width, h.depth), static_cast<uint64_t>(h.height)), static_cast<uint64_t>(h.channels));
    // Empty layers add nothing, and channels with an id below -1 are not counted; each counted
    // channel adds one plane at that layer's size.
    for (const Layer& l : layers) {
        if (l.width() <= 0 || l.height() <= 0) continue;
        const uint64_t plane = mulSat(rowBytes(l.width(), h.depth), static_cast<uint64_t>(l.height()));
        for (const LayerChannel& c : l.channels)
            if (c.id >= -1) raw = addSat(raw, plane);
    }
    // The limit is 128 times the file size, but at least 16 MiB. A 1000-byte file therefore allows
    // 16 MiB and a 1 MiB file 128 MiB.
    const uint64_t limit = std::max<uint64_t>(mulSat(128, bytes_.size()), uint64_t(16) << 20);
    if (raw > limit) throw ImageException(kTooSmall);

    // Without merged image data the layers are the picture.
    if (r.isEOS() && !layers.empty()) return compositeLayers(h, layers, palette);
    // Data after the layer section is read as the merged image, even when layers exist.
    return decodeMerged(r, h, palette);
}

std::optional<Image> PsdDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    // A false start (not this format or not version 1) gives no image; the frame defaults to 0,
    // the only one decoded.
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
