/*
 * Writes PNG and APNG files from Image frames. encode checks the image and calls start with its
 * frame count, then passes a single frame to addFrame or lets writeAnimation pick one header that
 * every frame fits; finish appends IEND and hands over the bytes. The first addFrame writes the
 * signature, IHDR, iCCP, PLTE, tRNS and acTL from that frame, so later frames must match what it
 * wrote. Each frame then adds its tEXt chunks, an fcTL when animated, and its pixels, which
 * writeImageData filters row by row and deflates straight into chunks. sequence_ numbers fcTL and
 * fdAT chunks across the whole file, and finish resets it.
 */
#include "image/formats/png/png_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "image/core/decoder.h"
#include "image/formats/png/png_messages.h"

namespace img {

namespace {

// The eight bytes every PNG file starts with; writeHeader writes them before anything else.
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Decodes UTF-8 into code points; nothing on malformed input.
std::optional<std::vector<uint32_t>> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        // A lead byte needs bytes i+1 through i+extra, so i+extra must be a valid index. Example:
        // "é" is 0xC3 0xA9; extra is 1, 1 < 2 passes, and cp becomes 0x03 << 6 | 0x29 = 0xE9.
        if (extra > 0 && i + extra >= s.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = cp << 6 | (d & 0x3F);
        }
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

// ISO 8859-1 bytes of a text; nothing when a character does not fit.
std::optional<std::vector<uint8_t>> latin1(const std::string& s) {
    auto cps = codePoints(s);
    if (!cps) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(cps->size());
    for (uint32_t cp : *cps) {
        // Code points above 255 have no Latin-1 byte, so the whole text is refused rather than
        // cut.
        if (cp > 255) return std::nullopt;
        out.push_back(static_cast<uint8_t>(cp));
    }
    return out;
}

// A PNG keyword: 1..79 Latin-1 printable characters, no leading, trailing or double spaces.
std::optional<std::vector<uint8_t>> keyword(const std::string& name) {
    auto bytes = latin1(name);
    if (!bytes || bytes->empty() || bytes->size() > 79) return std::nullopt;
    const auto& k = *bytes;
    if (k.front() == ' ' || k.back() == ' ') return std::nullopt;
    for (size_t i = 0; i < k.size(); ++i) {
        const uint8_t c = k[i];
        // Allowed bytes are 32..126 and 161..255, so control bytes and 127..160 are refused.
        if (!((c >= 32 && c <= 126) || c >= 161)) return std::nullopt;
        if (c == ' ' && i > 0 && k[i - 1] == ' ') return std::nullopt;
    }
    return bytes;
}

void putUint32(uint8_t* p, uint32_t v) {
    // Big-endian, the byte order of every PNG integer field.
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A sample as a byte: 8-bit values as they are, wider ones scaled to 0..255 and rounded half up
// (the WebP encoder's rule, so both outputs agree); NaN and negative values give 0.
uint8_t scaledByte(double v, double max) {
    // Example: a 16-bit sample of 32768 gives q = 32768 / 257 ≈ 127.502, floor 127, fraction ≥
    // 0.5, so 128. With max 255 the fraction is simply dropped.
    const double q = max == 255 ? v : v * (255.0 / max);
    // Written as !(q > 0) so that NaN, which fails every comparison, also gives 0.
    if (!(q > 0)) return 0;
    const double f = std::floor(q);
    const double r = max == 255 ? f : f + (q - f >= 0.5 ? 1 : 0);
    return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

// A palette entry as 8-bit R, G, B, A. Grey palettes (1 or 2 channels) give their grey to all three.
std::array<uint8_t, 4> entryRgba(const Palette& p, int index) {
    const double max = p.maxChannelValue();
    const int n = p.numChannels();
    const double r = p.get(index, 0);
    const double g = n < 3 ? r : p.get(index, 1);
    const double b = n < 3 ? r : p.get(index, 2);
    const double a = n == 2 ? p.get(index, 1) : p.get(index, 3);
    return {scaledByte(r, max), scaledByte(g, max), scaledByte(b, max), scaledByte(a, max)};
}

bool paletteHasAlpha(const Palette& p) { return p.numChannels() == 2 || p.numChannels() == 4; }

uint32_t packRgba(const std::array<uint8_t, 4>& c) {
    // R sits in the high byte and A in the low byte; SharedPalette keys its colours by this value.
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}

void copyFrameMetadata(const Image& from, Image& to) {
    // Conversions build new pixel data, so this carries the profile, timing, loop count, index and
    // text over to keep everything but the pixels the same.
    to.iccp = from.iccp;
    to.frameDuration = from.frameDuration;
    to.frameType = from.frameType;
    to.loopCount = from.loopCount;
    to.frameIndex = from.frameIndex;
    for (const auto& [key, value] : from.textData()) to.addTextData(key, value);
}

// One frame (not its animation) in another sample format and channel count, by the model's rules.
Image convertedFrame(const Image& frame, Format format, int channels) {
    const ImageData& src = *frame.data();
    ImageData out(frame.width(), frame.height(), format, channels);
    const Palette* palette = src.palette();
    const size_t count = static_cast<size_t>(frame.width()) * static_cast<size_t>(frame.height());
    // The fast path needs 8-bit output with colour on both sides, and either direct 8-bit samples
    // or byte indices into an 8-bit palette; everything else goes through convertPixel.
    if (format == Format::uint8 && channels >= 3 && src.numChannels() >= 3 &&
        (palette ? palette->format() == Format::uint8 && src.byteIndices() : src.format() == Format::uint8)) {
        // 8-bit colour to 8-bit colour: channels copied, alpha dropped or added as opaque.
        const int m = src.numChannels();
        uint8_t* d = out.bytes();
        const uint8_t* s = palette ? nullptr : src.bytes();
        for (size_t i = 0; i < count; ++i, d += channels) {
            // A palette entry is m consecutive bytes, so index i starts m * i bytes into the
            // palette data.
            const uint8_t* px = palette ? palette->data() + static_cast<size_t>(src.byteIndices()[i]) * m : s + i * m;
            if (palette && src.byteIndices()[i] >= palette->numColors()) {
                std::memset(d, 0, static_cast<size_t>(channels));  // past the palette everything reads 0
                continue;
            }
            std::memcpy(d, px, 3);
            // A 3-channel source has no alpha, so a 4-channel output gets 255 there.
            if (channels == 4) d[3] = m == 4 ? px[3] : 255;
        }
    } else {
        double px[4];
        Pixel sp(const_cast<ImageData*>(&src), 0, 0);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x) {
                sp.setPosition(x, y);
                convertPixel(sp, format, channels, px);
                for (int c = 0; c < channels; ++c) out.setSample(x, y, c, px[c]);
            }
    }
    Image result(std::move(out));
    copyFrameMetadata(frame, result);
    return result;
}

// The format a frame is written in when its own cannot be: PNG has no indices wider than 8 bits,
// no samples of other formats than uint1..uint16, and no packed samples with several channels.
std::optional<Format> writableFormat(const Image& frame) {
    if (frame.hasPalette()) {
        // Indices of up to 8 bits are written as they are. Wider ones are expanded to direct
        // colour in the palette's format when that is uint8 or uint16, else in uint8.
        if (frame.bitsPerChannel() <= 8) return std::nullopt;
        const Format pf = frame.palette()->format();
        return pf == Format::uint8 || pf == Format::uint16 ? pf : Format::uint8;
    }
    if ((frame.isHdrFormat() && frame.format() != Format::uint16) ||
        (frame.bitsPerChannel() < 8 && frame.numChannels() > 1))
        return Format::uint8;
    // Nothing means the frame is written in its own format.
    return std::nullopt;
}

// The IHDR that a frame gets, as one number: bit depth and colour type.
int headerKind(const Image& frame) {
    const auto format = writableFormat(frame);
    const int bits = format ? formatBits(*format) : frame.bitsPerChannel();
    const bool palette = frame.hasPalette() && !format;
    // Example: an 8-bit RGBA frame written as it is gives 8 << 8 | 4 = 2052.
    return bits << 8 | (palette ? 3 : frame.numChannels());
}

// Calls f(index) once for every distinct index of a palette frame, in increasing order.
template <class F>
void forEachUsedIndex(const ImageData& data, F&& f) {
    // One flag per possible index, capped at 2^16; a 4-bit frame gets 16 flags.
    std::vector<bool> used(static_cast<size_t>(1) << std::min(data.bitsPerChannel(), 16), false);
    if (const uint8_t* bytes = data.byteIndices()) {
        const size_t n = static_cast<size_t>(data.width()) * static_cast<size_t>(data.height());
        for (size_t i = 0; i < n; ++i) used[bytes[i]] = true;
    } else {
        for (int y = 0; y < data.height(); ++y)
            for (int x = 0; x < data.width(); ++x) used[static_cast<size_t>(data.getSample(x, y, 0))] = true;
    }
    for (size_t i = 0; i < used.size(); ++i)
        if (used[i]) f(static_cast<int>(i));
}

// Whether any pixel of a frame is less than opaque.
bool hasTransparentPixel(const Image& frame) {
    const ImageData& data = *frame.data();
    if (data.hasPalette()) {
        // A palette without an alpha channel cannot hold a transparent entry.
        if (!paletteHasAlpha(*data.palette())) return false;
        bool found = false;
        const double max = data.maxChannelValue();
        const int alpha = data.numChannels() == 2 ? 1 : 3;
        // Only indices the pixels use are checked, so an unused translucent entry does not force
        // an alpha channel.
        forEachUsedIndex(data, [&](int i) { found = found || data.palette()->get(i, alpha) != max; });
        return found;
    }
    if (!frame.hasAlpha()) return false;
    const int n = data.numChannels();
    const double max = data.maxChannelValue();
    for (int y = 0; y < data.height(); ++y)
        for (int x = 0; x < data.width(); ++x)
            if (data.getSample(x, y, n - 1) != max) return true;
    return false;
}

// The exact colours of all frames as one palette of at most 256 entries, in the order they first
// occur: only frames of 8-bit samples or indices of up to 8 bits qualify.
class SharedPalette {
public:
    // Nothing when a frame does not qualify or the colours do not fit.
    static std::optional<SharedPalette> of(const Image& image) {
        SharedPalette shared;
        for (int i = 0; i < image.numFrames(); ++i) {
            const Image& frame = image.frame(i);
            const ImageData* data = frame.data();
            if (!data) continue;  // refused when it is written
            if (data->hasPalette()) {
                if (data->bitsPerChannel() > 8) return std::nullopt;
                bool fits = true;
                // Once fits is false the && skips further adds, and the whole image is refused.
                forEachUsedIndex(*data, [&](int c) { fits = fits && shared.add(entryRgba(*data->palette(), c)) >= 0; });
                if (!fits) return std::nullopt;
            } else {
                if (data->format() != Format::uint8) return std::nullopt;
                bool fits = true;
                std::optional<uint32_t> last;
                forEachPixel(*data, [&](uint32_t rgba) {
                    // Runs of one colour skip the map lookup; only a new colour reaches add.
                    if (rgba == last) return true;
                    last = rgba;
                    // Returning false stops forEachPixel at the first colour past 256.
                    return fits = shared.add(rgba) >= 0;
                });
                if (!fits) return std::nullopt;
            }
        }
        bool alpha = false;
        for (uint32_t c : shared.colors_) alpha = alpha || (c & 0xFF) != 255;
        // An alpha channel is added only when some collected colour is not fully opaque.
        shared.palette_ = std::make_shared<Palette>(static_cast<int>(shared.colors_.size()), alpha ? 4 : 3);
        for (size_t k = 0; k < shared.colors_.size(); ++k) {
            const uint32_t c = shared.colors_[k];
            shared.palette_->setRgba(static_cast<int>(k), c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        }
        return shared;
    }

    // The frame as 8-bit indices into the shared palette.
    Image indexed(const Image& frame) const {
        const ImageData& data = *frame.data();
        ImageData out(frame.width(), frame.height(), Format::uint8, 1, palette_);
        uint8_t* dst = out.bytes();
        if (data.hasPalette()) {
            std::array<uint8_t, 256> lut{};
            // Maps each index used by the frame to its slot in the shared palette. at() finds
            // every colour because of() added them all, so only frames that of() saw may be passed
            // here.
            forEachUsedIndex(data, [&](int c) { lut[c] = index_.at(packRgba(entryRgba(*data.palette(), c))); });
            const uint8_t* bytes = data.byteIndices();
            size_t i = 0;
            for (int y = 0; y < data.height(); ++y)
                for (int x = 0; x < data.width(); ++x, ++i)
                    dst[i] = lut[bytes ? bytes[i] : static_cast<int>(data.getSample(x, y, 0))];
        } else {
            std::optional<uint32_t> last;
            uint8_t lastIndex = 0;
            forEachPixel(data, [&](uint32_t rgba) {
                if (rgba != last) {
                    last = rgba;
                    // The same run trick as in of(): the lookup runs only when the colour changes.
                    lastIndex = index_.at(rgba);
                }
                *dst++ = lastIndex;
                return true;
            });
        }
        Image result(std::move(out));
        copyFrameMetadata(frame, result);
        return result;
    }

private:
    int add(const std::array<uint8_t, 4>& c) { return add(packRgba(c)); }
    int add(uint32_t rgba) {
        if (auto it = index_.find(rgba); it != index_.end()) return it->second;
        // Full at 256 entries: -1 tells the caller the colours do not fit one PLTE.
        if (colors_.size() == 256) return -1;
        index_.emplace(rgba, static_cast<uint8_t>(colors_.size()));
        colors_.push_back(rgba);
        return static_cast<int>(colors_.size() - 1);
    }

    // Calls f(R << 24 | G << 16 | B << 8 | A) for the pixels of 8-bit direct data in raster
    // order, while it returns true.
    template <class F>
    static void forEachPixel(const ImageData& data, F&& f) {
        const int n = data.numChannels();
        const uint8_t* p = data.bytes();
        const size_t count = static_cast<size_t>(data.width()) * static_cast<size_t>(data.height());
        for (size_t i = 0; i < count; ++i, p += n) {
            const uint8_t r = p[0];
            // Grey is copied into R, G and B, and a missing alpha counts as opaque.
            const uint8_t g = n >= 3 ? p[1] : r, b = n >= 3 ? p[2] : r;
            const uint8_t a = n == 2 ? p[1] : n == 4 ? p[3] : 255;
            if (!f(packRgba({r, g, b, a}))) return;
        }
    }

    std::vector<uint32_t> colors_;
    std::unordered_map<uint32_t, uint8_t> index_;
    std::shared_ptr<Palette> palette_;
};

}  // namespace

PngEncoder::PngEncoder(PngFilter filter, int level) : filter_(filter), level_(level) {}
PngEncoder::~PngEncoder() = default;

void PngEncoder::start(int frameCount) {
    frameCount_ = frameCount;
    // More than one frame makes writeHeader add acTL and addFrame add fcTL before each frame's
    // data.
    animated_ = frameCount > 1;
}

std::vector<uint8_t> PngEncoder::encode(const Image& image) {
    checkEncode(image);
    if (image.numFrames() > 1) {
        start(image.numFrames());
        // writeHeader puts this public field into acTL, so it must be set before the first
        // addFrame.
        loopCount = image.loopCount;
        writeAnimation(image);
    } else {
        start(1);
        addFrame(image);
    }
    auto bytes = finish();
    // finish gives nothing only when no frame was added; the caller then gets an empty vector.
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

// All frames of an APNG share one IHDR. Frames that already agree on it, and on their palette if
// they have one, are written as they are. Otherwise frames with palettes are written with one
// palette of all their exact colours when those fit 256 entries, and anything else in the
// truecolour that holds every frame unchanged: 16 bits when a frame has them, alpha when a pixel
// is transparent, grey when every frame is grey.
void PngEncoder::writeAnimation(const Image& image) {
    const int n = image.numFrames();
    bool alike = true;
    bool anyPalette = false;
    for (int i = 0; i < n; ++i) {
        const Image& f = image.frame(i);
        if (!f.hasData()) continue;  // refused when it is written
        anyPalette = anyPalette || f.hasPalette();
        const Image& first = image.frame(0);
        // Every frame is compared with frame 0, whose IHDR the first addFrame writes.
        if (!first.hasData() || headerKind(f) != headerKind(first)) {
            alike = false;
        } else if (f.hasPalette() && !writableFormat(f)) {
            const Palette& a = *f.palette();
            const Palette& b = *first.palette();
            alike = alike && a.format() == b.format() && a.numChannels() == b.numChannels() &&
                    a.numColors() == b.numColors() && std::equal(a.data(), a.data() + a.byteSize(), b.data());
        }
    }
    if (alike) {
        for (int i = 0; i < n; ++i) addFrame(image.frame(i));
        return;
    }
    if (anyPalette) {
        if (const auto shared = SharedPalette::of(image)) {
            for (int i = 0; i < n; ++i) {
                const Image& f = image.frame(i);
                // Frames without data are passed on unchanged so that addFrame refuses them.
                addFrame(f.hasData() ? shared->indexed(f) : f);
            }
            return;
        }
    }

    bool wide = false, alpha = false, grey = true;
    for (int i = 0; i < n; ++i) {
        const Image& f = image.frame(i);
        if (!f.hasData()) continue;
        const auto format = writableFormat(f);
        // The format the frame would be written in: its converted format, its palette's format or
        // its own.
        const Format written = format ? *format : f.hasPalette() ? f.palette()->format() : f.format();
        wide = wide || written == Format::uint16;
        alpha = alpha || hasTransparentPixel(f);
        grey = grey && !f.hasPalette() && f.numChannels() <= 2;
    }
    const Format format = wide ? Format::uint16 : Format::uint8;
    // Example: a 16-bit grey frame and an 8-bit RGB frame with one translucent pixel give uint16
    // with 4 channels.
    const int channels = grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
    for (int i = 0; i < n; ++i) {
        const Image& f = image.frame(i);
        addFrame(f.hasData() ? convertedFrame(f, format, channels) : f);
    }
}

void PngEncoder::writeChunk(const char* type, std::span<const uint8_t> data) {
    // A chunk is its length, its four-letter type, its data, then a CRC over the type and data.
    out_->writeUint32(static_cast<uint32_t>(data.size()));
    out_->writeBytes(type, 4);
    out_->writeBytes(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());  // a null buffer would reset the CRC
    out_->writeUint32(static_cast<uint32_t>(crc));
}

void PngEncoder::writeHeader(const Image& frame) {
    // A non-null out_ is what marks the header as written for addFrame and finish.
    out_ = std::make_unique<OutputBuffer>(0x10000, true);
    out_->writeBytes(kSignature, 8);

    uint8_t ihdr[13];
    putUint32(ihdr, static_cast<uint32_t>(frame.width()));
    putUint32(ihdr + 4, static_cast<uint32_t>(frame.height()));
    ihdr[8] = static_cast<uint8_t>(frame.bitsPerChannel());
    const int channels = frame.numChannels();
    // PNG colour types: 3 palette, 0 grey, 4 grey with alpha, 2 RGB, 6 RGBA.
    ihdr[9] = frame.hasPalette() ? 3 : channels == 1 ? 0 : channels == 2 ? 4 : channels == 3 ? 2 : 6;
    // Compression method 0, filter method 0, no interlacing.
    ihdr[10] = 0;
    ihdr[11] = 0;
    ihdr[12] = 0;
    writeChunk("IHDR", ihdr);

    if (frame.iccp) {
        IccProfile profile = *frame.iccp;
        const auto name = keyword(profile.name);
        std::vector<uint8_t> data =
            name ? *name : std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E'};
        data.push_back(0);
        data.push_back(0);  // compression method: deflate
        const auto& compressed = profile.compressed();
        data.insert(data.end(), compressed.begin(), compressed.end());
        writeChunk("iCCP", data);
    }

    if (frame.hasPalette()) {
        const Palette& palette = *frame.palette();
        // PLTE holds at most 2^depth entries; no index can reach further.
        const int n = std::min(palette.numColors(), 1 << frame.bitsPerChannel());
        std::vector<uint8_t> plte;
        std::vector<uint8_t> trns;
        // An 8-bit RGB palette of exactly 256 entries is already PLTE's layout and is copied
        // whole. Its trns stays empty, which is fine because a 3-channel palette writes no tRNS.
        if (palette.format() == Format::uint8 && n == 256 && palette.numChannels() == 3) {
            plte.assign(palette.data(), palette.data() + 768);
        } else {
            plte.reserve(static_cast<size_t>(n) * 3);
            for (int i = 0; i < n; ++i) {
                const auto c = entryRgba(palette, i);
                plte.insert(plte.end(), c.begin(), c.begin() + 3);
                trns.push_back(c[3]);
            }
        }
        writeChunk("PLTE", plte);
        if (paletteHasAlpha(palette)) writeChunk("tRNS", trns);
    }

    if (animated_) {
        uint8_t actl[8];
        putUint32(actl, static_cast<uint32_t>(frameCount_));
        // In APNG a loop count of 0 asks for endless repetition.
        putUint32(actl + 4, static_cast<uint32_t>(loopCount));
        writeChunk("acTL", actl);
    }
}

void PngEncoder::addFrame(const Image& input) {
    checkEncode(input);  // a later frame may be empty too
    const Image* frame = &input;
    std::optional<Image> converted;
    if (const auto format = writableFormat(input)) {
        // The converted copy lives in the optional so that frame stays valid to the end of this
        // call.
        converted = convertedFrame(input, *format, input.numChannels());
        frame = &*converted;
    }

    // Only the first frame writes the header; later frames are not checked against it here.
    if (!out_) writeHeader(*frame);

    for (const auto& [key, value] : frame->textData()) {
        auto k = latin1(key);
        auto v = latin1(value);
        // The message names the text that failed: the key when it failed, else the value.
        if (!k || !v) throw ImageException(std::string(pngmsg::kTextEncodingError) + (k ? value : key));
        std::vector<uint8_t> data = std::move(*k);
        data.push_back(0);
        data.insert(data.end(), v->begin(), v->end());
        writeChunk("tEXt", data);
    }

    if (animated_) {
        uint8_t fctl[26];
        putUint32(fctl, sequence_++);
        putUint32(fctl + 4, static_cast<uint32_t>(frame->width()));
        putUint32(fctl + 8, static_cast<uint32_t>(frame->height()));
        // Every frame is placed at the canvas origin.
        putUint32(fctl + 12, 0);
        putUint32(fctl + 16, 0);
        // The delay is frameDuration over a denominator of 1000, so frameDuration counts
        // milliseconds.
        const uint16_t delay = static_cast<uint16_t>(frame->frameDuration);
        fctl[20] = static_cast<uint8_t>(delay >> 8);
        fctl[21] = static_cast<uint8_t>(delay);
        fctl[22] = 1000 >> 8;
        fctl[23] = 1000 & 0xFF;
        fctl[24] = 1;  // dispose to background
        fctl[25] = 0;  // blend: source
        writeChunk("fcTL", fctl);
    }

    writeImageData(*frame);
}

void PngEncoder::writeImageData(const Image& frame) {
    const ImageData& data = *frame.data();
    // Palette frames are never filtered, whatever filter the encoder was given.
    const PngFilter filter = frame.hasPalette() ? PngFilter::none : filter_;
    const int bits = frame.bitsPerChannel();
    const int channels = frame.hasPalette() ? 1 : frame.numChannels();
    const size_t rowBytes = data.rowStride();
    // Bytes per complete pixel, at least 1: 16-bit RGBA gives (64 + 7) / 8 = 8, and 1-bit grey
    // gives 1.
    const size_t bpp = (static_cast<size_t>(channels) * bits + 7) / 8;
    // PNG stores 16-bit samples big-endian, so on little-endian hosts each row is byte-swapped
    // before filtering.
    const bool swap16 = bits == 16 && std::endian::native == std::endian::little;

    // In an animation the first fcTL takes number 0, so the first frame's data sees 1 and goes to
    // IDAT. Later frames see 2 or more and write fdAT, each chunk preceded by a 4-byte sequence
    // number, which head reserves.
    const bool useIdat = sequence_ < 2;
    const char* type = useIdat ? "IDAT" : "fdAT";
    const size_t head = useIdat ? 0 : 4;
    std::vector<uint8_t> chunk(kChunkSize + head);
    size_t fill = head;
    bool wroteChunk = false;
    auto flush = [&]() {
        // Every fdAT takes the next sequence number as it is written; IDAT takes none.
        if (!useIdat) putUint32(chunk.data(), sequence_++);
        writeChunk(type, std::span(chunk.data(), fill));
        fill = head;
        wroteChunk = true;
    };

    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    // Window bits 15 give a zlib stream, which is what IDAT and fdAT must hold; memory level 8.
    if (deflateInit2(&zs, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ImageException(pngmsg::kDeflateInit);
    // Ends the deflate stream on every exit, including the throws from pump and pollStop.
    struct Release {
        z_stream* s;
        ~Release() { deflateEnd(s); }
    } release{&zs};

    auto pump = [&](int flushMode) {
        while (true) {
            zs.next_out = chunk.data() + fill;
            zs.avail_out = static_cast<uInt>(chunk.size() - fill);
            const int ret = ::deflate(&zs, flushMode);
            // fill counts the bytes deflate has written so far, plus head.
            fill = chunk.size() - zs.avail_out;
            if (ret == Z_STREAM_ERROR) throw ImageException(pngmsg::kDeflateFailed);
            // A full buffer becomes a chunk at once, so no chunk's data exceeds kChunkSize bytes
            // plus head.
            if (fill == chunk.size()) {
                flush();
                continue;
            }
            // With Z_FINISH the loop runs until the stream ends; otherwise it stops once the row
            // has been fully consumed.
            if (flushMode == Z_FINISH ? ret == Z_STREAM_END : zs.avail_in == 0) return;
        }
    };

    std::vector<uint8_t> zero(rowBytes, 0);
    // Two buffers used in turn, because prior must still point at the previous swapped row while
    // the next is swapped; without swapping, prior points into the frame's own rows.
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(swap16 ? rowBytes : 0),
                                    std::vector<uint8_t>(swap16 ? rowBytes : 0)};
    std::vector<uint8_t> filtered(rowBytes + 1);
    // Every filtered row starts with its filter type byte.
    filtered[0] = static_cast<uint8_t>(filter);
    // The first row is filtered against a row of zeros.
    const uint8_t* prior = zero.data();
    for (int y = 0; y < frame.height(); ++y) {
        pollStop();
        const uint8_t* row = data.row(y);
        if (swap16) {
            uint8_t* r = rows[y & 1].data();
            for (size_t i = 0; i + 1 < rowBytes; i += 2) {
                r[i] = row[i + 1];
                r[i + 1] = row[i];
            }
            row = r;
        }
        filterRow(filter, row, prior, filtered.data() + 1, rowBytes, bpp);
        zs.next_in = filtered.data();
        zs.avail_in = static_cast<uInt>(filtered.size());
        pump(Z_NO_FLUSH);
        prior = row;
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pump(Z_FINISH);
    // Writes the last partial chunk, or an empty one if none was written, so every frame has a
    // data chunk.
    if (fill > head || !wroteChunk) flush();
}

std::optional<std::vector<uint8_t>> PngEncoder::finish() {
    if (!out_) return std::nullopt;
    writeChunk("IEND", {});
    // With sequence_ at 0 and out_ reset, the next addFrame starts a new file with a new header.
    sequence_ = 0;
    std::vector<uint8_t> bytes = out_->takeBytes();
    out_.reset();
    return bytes;
}

std::vector<uint8_t> encodePng(const Image& image) {
    // Paeth filtering at zlib compression level 6.
    PngEncoder encoder(PngFilter::paeth, 6);
    return encoder.encode(image);
}

}  // namespace img
