/*
 * Writes an Image as a lossless WebP file. encode checks the image and, for animations, that every
 * frame fits the canvas; it then prepares the EXIF and ICC bytes and encodes the first frame as a
 * VP8L chunk. A single frame without metadata is wrapped as RIFF plus that chunk. Otherwise the
 * chunks go out in the order VP8X, ICCP, ANIM, one ANMF per frame, then EXIF. The VP8X alpha flag
 * is set when any frame stores an alpha value other than its maximum.
 */
#include "image/formats/webp/webp_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "image/core/decoder.h"
#include "image/formats/vp8l_encoder/vp8l_encoder.h"
#include "image/util/inflate.h"

namespace img {

namespace {

// The bound passed to inflate for a compressed ICC profile, 2^24 bytes.
constexpr size_t kMaxIccSize = 16777216;

bool frameHasTransparency(const Image& frame) {
    const ImageData* data = frame.data();
    if (!data) return false;
    const int channels = data->numChannels();
    // Only two- and four-channel data has alpha, held in its last channel.
    if (channels != 2 && channels != 4) return false;
    const double max = data->maxChannelValue();
    // Fast path for direct 8-bit samples: alpha is the last byte of each pixel, and opaque is 255.
    if (!data->hasPalette() && data->format() == Format::uint8) {
        const uint8_t* bytes = data->bytes();
        const size_t count = static_cast<size_t>(data->width()) * static_cast<size_t>(data->height());
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i * channels + channels - 1] != 255) return true;
        }
        return false;
    }
    if (const uint8_t* bytes = data->byteIndices()) {
        // Decided once per palette entry, then the indices are looked up.
        const int channel = channels == 2 ? 1 : 3;
        std::array<bool, 256> clear{};
        // Entry k counts as transparent when its alpha channel is not the data's maximum value.
        for (int k = 0; k < 256; ++k) clear[static_cast<size_t>(k)] = data->palette()->get(k, channel) != max;
        const size_t count = static_cast<size_t>(data->width()) * static_cast<size_t>(data->height());
        for (size_t i = 0; i < count; ++i) {
            if (clear[bytes[i]]) return true;
        }
        return false;
    }
    // General path for other formats: reads alpha through Pixel at each position and stops at the
    // first non-maximum value.
    Pixel px(const_cast<ImageData*>(data), 0, 0);
    for (int y = 0; y < data->height(); ++y) {
        for (int x = 0; x < data->width(); ++x) {
            px.setPosition(x, y);
            if (px.a() != max) return true;
        }
    }
    return false;
}

// Stored alpha values, before any conversion to 8 bits.
bool hasTransparency(const Image& image) {
    for (int i = 0; i < image.numFrames(); ++i) {
        if (frameHasTransparency(image.frame(i))) return true;
    }
    return false;
}

std::optional<std::vector<uint8_t>> iccBytes(const Image& image) {
    if (!image.iccp) return std::nullopt;
    if (image.iccp->compression == IccProfileCompression::none) return image.iccp->data;
    // Inflate a copy: the image keeps its compressed profile.
    return guardDecode([&] { return inflate(image.iccp->data, kMaxIccSize); });
}

std::optional<std::vector<uint8_t>> exifBytes(const Image& image) {
    if (image.exif().isEmpty()) return std::nullopt;
    ExifData copy = image.exif();  // write() rewrites pointer entries
    return copy.toBytes();
}

void checkFramesFitCanvas(const Image& image) {
    for (int i = 0; i < image.numFrames(); ++i) {
        const Image& f = image.frame(i);
        if (f.width() > image.width() || f.height() > image.height()) {
            throw ImageException("WebP animation frames must fit the " + std::to_string(image.width()) + "x" +
                                 std::to_string(image.height()) + " canvas, but frame " + std::to_string(i) + " is " +
                                 std::to_string(f.width()) + "x" + std::to_string(f.height()) + ".");
        }
    }
}

// Rounded half away from zero and clamped to a byte; not rescaled from the colour's range.
int channel8(const std::optional<Color>& color, double (Color::*getter)() const) {
    if (!color) return 0;
    const double v = ((*color).*getter)();
    // A zero, negative or NaN value gives 0, because !(v > 0) is true for NaN. For example, 127.5
    // gives 128, 127.49 gives 127 and 300 gives 255.
    if (!(v > 0)) return 0;
    const double f = std::floor(v);
    const double r = f + (v - f >= 0.5 ? 1 : 0);
    return r > 255 ? 255 : static_cast<int>(r);
}

}  // namespace

std::vector<WebPChunk> WebPEncoder::encodeFrame(const Image& frame) {
    // Called once per frame, so the stop check runs between frame encodes.
    pollStop();
    std::vector<WebPChunk> chunks;
    chunks.emplace_back("VP8L", VP8LEncoder(options_).encodeVP8L(frame));
    return chunks;
}

std::vector<uint8_t> WebPEncoder::encode(const Image& image) {
    // All checks run before any VP8L encoding, so a frame too large for the canvas throws before
    // any encoding work is done.
    checkEncode(image);
    const bool animated = image.numFrames() > 1;
    if (animated) checkFramesFitCanvas(image);
    const std::optional<std::vector<uint8_t>> exif = exifBytes(image);
    const std::optional<std::vector<uint8_t>> icc = iccBytes(image);
    // The image itself is passed as frame 0; its chunks are reused for the first ANMF instead of
    // being encoded twice.
    std::vector<WebPChunk> firstFrame = encodeFrame(image);

    // Simple layout: there is no VP8X, so the alpha scan is skipped.
    if (!animated && !exif && !icc) return buildRiff(firstFrame);

    uint8_t flags = 0;
    if (icc) flags |= webp_flags::icc;
    if (hasTransparency(image)) flags |= webp_flags::alpha;
    if (exif) flags |= webp_flags::exif;
    if (animated) flags |= webp_flags::animation;

    std::vector<WebPChunk> chunks;
    chunks.emplace_back("VP8X", vp8xChunkData(flags, image.width(), image.height()));
    if (icc) chunks.emplace_back("ICCP", *icc);
    if (animated) {
        // An absent background gives 0, 0, 0, 0, and the loop count is clamped to the 16-bit ANIM
        // field.
        const std::optional<Color>& bg = image.backgroundColor;
        chunks.emplace_back("ANIM",
                            animChunkData(channel8(bg, &Color::r), channel8(bg, &Color::g), channel8(bg, &Color::b),
                                          channel8(bg, &Color::a), std::clamp(image.loopCount, 0, maxLoopCount)));
        for (int i = 0; i < image.numFrames(); ++i) {
            const Image& frame = image.frame(i);
            // For example, 20000000 ms becomes 16777215 and -5 becomes 0.
            const int duration = std::clamp(frame.frameDuration, 0, maxFrameDuration);
            const std::vector<WebPChunk> frameChunks = i == 0 ? firstFrame : encodeFrame(frame);
            chunks.emplace_back("ANMF", anmfChunkData(frame.width(), frame.height(), duration, frameChunks));
        }
    } else {
        // A still image with metadata: its VP8L chunk follows VP8X and ICCP directly.
        for (WebPChunk& c : firstFrame) chunks.push_back(std::move(c));
    }
    if (exif) chunks.emplace_back("EXIF", *exif);
    return buildRiff(chunks);
}

std::vector<uint8_t> encodeWebP(const Image& image, const WebPEncodeOptions& options) {
    return WebPEncoder(options).encode(image);
}

}  // namespace img
