/*
 * Parses a WebP RIFF container into InternalInfo and decodes its images. startDecode keeps the
 * byte span and runs parse. Parse walks the top-level chunks from offset 12, records the offsets
 * and sizes of image payloads instead of copying them, and reads only bitstream headers to check
 * sizes. decodeFrame later reslices bytes_ at those offsets, so the span must stay valid. Still
 * images decode the top-level VP8 or VP8L payload with any ALPH plane; animations re-walk one ANMF
 * payload per frame, and decodeAnimation composes the results onto full canvases.
 */
#include "image/formats/webp/webp_decoder.h"

#include <algorithm>
#include <cstring>

#include "image/draw/composite.h"
#include "image/exif/exif.h"
#include "image/formats/vp8/vp8_decoder.h"
#include "image/formats/vp8l/vp8l_decoder.h"
#include "image/formats/webp/webp_alpha.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

// ANMF fields that come before the frame's own chunks: five 24-bit values and one flag byte, 5*3+1
// = 16.
constexpr size_t kAnmfHeaderSize = 16;

// Callers pass only tags read with readBytes(4), so four bytes always exist to compare.
bool tagIs(std::span<const uint8_t> tag, const char* name) { return std::memcmp(tag.data(), name, 4) == 0; }

// The chunks of an ANMF payload that make up one frame's image.
struct FrameChunks {
    // Only lossy frames use this plane; decodeBitstream ignores it for VP8L.
    std::optional<std::span<const uint8_t>> alpha;
    std::span<const uint8_t> image;
    bool lossless = false;
    bool found = false;
};

// Walks the chunks of `data` from `pos`; `handle(tag, payload)` sees each payload, clipped to
// the data when its declared size runs past the end. Returns false when `handle` does.
template <class F>
bool walkChunks(std::span<const uint8_t> data, size_t pos, F&& handle) {
    ByteReader r(data);
    while (pos + 8 <= data.size()) {
        r.setPosition(pos);
        const auto tag = r.readBytes(4);
        const uint32_t size = r.readUint32();
        const size_t start = r.position();
        // A declared size past the end is clipped here, so handle never sees bytes beyond data;
        // for example, 20 bytes left and a size of 100 give a 20-byte payload.
        const size_t available = std::min<size_t>(size, data.size() - start);
        if (!handle(tag, data.subspan(start, available))) return false;
        // Advances by the declared, unclipped size plus one pad byte for odd sizes (size 5 moves
        // 14 bytes past the tag). A clipped chunk therefore leaves pos past the end and ends the
        // loop, and fewer than 8 trailing bytes are ignored.
        pos = start + size + (size & 1);
    }
    return true;
}

FrameChunks findFrameChunks(std::span<const uint8_t> payload) {
    FrameChunks chunks;
    // A later chunk of the same kind replaces an earlier one; tags other than ALPH, VP8 and VP8L
    // are ignored.
    walkChunks(payload, 0, [&](std::span<const uint8_t> tag, std::span<const uint8_t> body) {
        if (tagIs(tag, "ALPH")) {
            chunks.alpha = body;
        } else if (tagIs(tag, "VP8 ") || tagIs(tag, "VP8L")) {
            chunks.image = body;
            chunks.lossless = tagIs(tag, "VP8L");
            chunks.found = true;
        }
        return true;
    });
    return chunks;
}

}  // namespace

// Only the RIFF and WEBP magic are compared; the RIFF size field at offset 4 is not read.
bool WebPDecoder::isValidFile(std::span<const uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
}

// info_ is cleared before parsing, so a failed parse leaves numFrames at 0 and decodeFrame
// returning nullopt.
bool WebPDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    info_.reset();
    return parse(bytes);
}

bool WebPDecoder::parse(std::span<const uint8_t> bytes) {
    if (!isValidFile(bytes)) return false;
    InternalInfo info;
    const bool accepted = walkChunks(bytes, 12, [&](std::span<const uint8_t> tag, std::span<const uint8_t> body) {
        ByteReader r(body);
        if (tagIs(tag, "VP8X")) {
            const uint8_t flags = r.readByte();
            // The reserved bits (bit 0 and the top two flag bits) and the three reserved bytes
            // must be zero, or the whole file is rejected.
            if ((flags & 0x01) || (flags & 0xc0) || r.readUint24() != 0) return false;
            // Canvas sizes are stored minus one in 24 bits: a stored 1023 gives 1024, so the range
            // is 1 to 16777216.
            info.width = static_cast<int>(r.readUint24()) + 1;
            info.height = static_cast<int>(r.readUint24()) + 1;
            // hasAnimation comes only from this flag, while format becomes animated only on an
            // ANIM chunk; numFrames and doDecodeFrame test hasAnimation.
            info.hasAnimation = (flags & 0x02) != 0;
            info.hasAlpha = (flags & 0x10) != 0;
        } else if (tagIs(tag, "VP8 ") || tagIs(tag, "VP8L")) {
            // Only offsets into bytes are kept, and whichever of VP8, VP8L or ANIM comes last sets
            // format.
            info.imageLossless = tagIs(tag, "VP8L");
            info.imageStart = static_cast<size_t>(body.data() - bytes.data());
            info.imageSize = body.size();
            info.hasImageChunk = true;
            info.format = info.imageLossless ? WebPFormat::lossless : WebPFormat::lossy;
        } else if (tagIs(tag, "ALPH")) {
            info.alpha = body;
        } else if (tagIs(tag, "ANIM")) {
            info.format = WebPFormat::animated;
            // Example: the bytes 10 20 30 40 read as 0x40302010, giving red 0x30, green 0x20, blue
            // 0x10 and alpha 0x40.
            const uint32_t c = r.readUint32();  // stored blue, green, red, alpha
            info.backgroundColor = Color::rgba8(static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff),
                                                static_cast<int>(c & 0xff), static_cast<int>(c >> 24));
            info.loopCount = r.readUint16();
        } else if (tagIs(tag, "ANMF")) {
            WebPFrame f;
            // Offsets are stored halved: a stored 5 places the frame at x 10.
            f.x = static_cast<int>(r.readUint24()) * 2;
            f.y = static_cast<int>(r.readUint24()) * 2;
            f.width = static_cast<int>(r.readUint24()) + 1;
            f.height = static_cast<int>(r.readUint24()) + 1;
            f.duration = static_cast<int>(r.readUint24());
            const uint8_t flags = r.readByte();
            f.clearFrame = (flags & 0x01) != 0;
            // Bit 1 set means no blending, so blendFrame is its inverse.
            f.blendFrame = (flags & 0x02) == 0;
            // The 16 header bytes were already read above, so reaching this point means the
            // payload holds at least 16 bytes.
            f.start = static_cast<size_t>(body.data() - bytes.data()) + kAnmfHeaderSize;
            f.size = body.size() - kAnmfHeaderSize;
            info.frames.push_back(f);
        } else if (tagIs(tag, "ICCP")) {
            info.iccp = std::vector<uint8_t>(body.begin(), body.end());
        } else if (tagIs(tag, "EXIF")) {
            info.exif.assign(body.begin(), body.end());
        }
        // "XMP " and unknown chunks are skipped.
        return true;
    });
    if (!accepted) return false;
    // An ALPH chunk implies alpha even when the VP8X alpha flag is clear.
    if (info.alpha) info.hasAlpha = true;
    if (info.format == WebPFormat::undefined) return false;

    // Animated sizes come from VP8X and each ANMF header; still sizes come from the bitstream
    // header, which overrides any VP8X size.
    if (info.format == WebPFormat::animated) {
        checkPixels(info.width, info.height, maxPixels);
        for (const WebPFrame& f : info.frames) checkPixels(f.width, f.height, maxPixels);
    } else {
        const auto image = bytes.subspan(info.imageStart, info.imageSize);
        if (info.format == WebPFormat::lossless) {
            const auto header = readVP8LHeader(image);
            if (!header) return false;
            info.width = header->width;
            info.height = header->height;
            if (header->alphaHint) info.hasAlpha = true;
        } else if (!readVP8Header(image, info.width, info.height)) {
            return false;
        }
        checkPixels(info.width, info.height, maxPixels);
    }
    // Counts ANMF chunks even for a still file, where numFrames() still reports 1.
    info.numFrames = static_cast<int>(info.frames.size());
    info_ = std::move(info);
    return true;
}

int WebPDecoder::numFrames() const {
    if (!info_) return 0;
    return info_->hasAnimation ? info_->numFrames : 1;
}

std::optional<Image> WebPDecoder::doDecodeFrame(int index) {
    if (!info_ || index < 0) return std::nullopt;
    if (info_->hasAnimation) {
        if (index >= info_->numFrames) return std::nullopt;
        const WebPFrame& f = info_->frames[static_cast<size_t>(index)];
        // The frame's chunks are found again by walking its own ANMF payload; an ANMF with neither
        // VP8 nor VP8L yields nullopt.
        const FrameChunks chunks = findFrameChunks(bytes_.subspan(f.start, f.size));
        if (!chunks.found) return std::nullopt;
        return decodeBitstream(chunks.image, chunks.lossless, chunks.alpha);
    }
    // A still file has one frame, index 0, and needs a top-level image chunk.
    if (index != 0 || !info_->hasImageChunk) return std::nullopt;
    return decodeBitstream(bytes_.subspan(info_->imageStart, info_->imageSize), info_->imageLossless, info_->alpha);
}

std::optional<Image> WebPDecoder::decodeBitstream(std::span<const uint8_t> image, bool lossless,
                                                  std::optional<std::span<const uint8_t>> alpha) const {
    // VP8L carries its own alpha, so any ALPH plane is not applied to lossless data.
    if (lossless) return decodeVP8L(image, maxPixels);
    int width = 0;
    int height = 0;
    // The header is read and its size checked before decodeVP8 allocates the image.
    if (!readVP8Header(image, width, height)) return std::nullopt;
    checkPixels(width, height, maxPixels);
    Image out = decodeVP8(image, maxPixels);
    if (alpha) {
        const auto plane = decodeAlphaPlane(*alpha, out.width(), out.height());
        if (!plane) return std::nullopt;
        uint8_t* px = out.bytes();
        // Plane byte i replaces the fourth byte of pixel i, since the output has 4 bytes per
        // pixel.
        for (size_t i = 0, n = plane->size(); i < n; ++i) px[i * 4 + 3] = (*plane)[i];
    }
    return out;
}

std::optional<Image> WebPDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    // A requested frame is returned alone, without EXIF or ICC.
    if (frame) return decodeFrame(*frame);
    std::optional<Image> image = info_->hasAnimation ? decodeAnimation() : decodeFrame(0);
    // decodeAnimation attaches the metadata to its first canvas itself, so only the still result
    // gets it here.
    if (image && !info_->hasAnimation) {
        if (!info_->exif.empty()) image->setExif(readExifApp1(info_->exif));
        if (info_->iccp) image->iccp = IccProfile{"ICC_PROFILE", IccProfileCompression::none, *info_->iccp};
    }
    return image;
}

std::optional<Image> WebPDecoder::decodeAnimation() {
    const InternalInfo& info = *info_;
    // Charged before any frame is decoded, so an oversized animation allocates nothing.
    PixelBudget budget(maxPixels);
    // The charge covers every full canvas the loop can create: a 100x50 canvas with 10 frames
    // counts 1000 by 50, which is 50000 pixels.
    budget.add(int64_t{info.width} * info.numFrames, info.height);

    std::optional<Image> result;
    Image* previous = nullptr;
    const WebPFrame* previousFrame = nullptr;
    for (int i = 0; i < info.numFrames; ++i) {
        const WebPFrame& f = info.frames[static_cast<size_t>(i)];
        std::optional<Image> decoded = decodeFrame(i);
        if (!decoded) continue;  // skipped: no output frame, and not the previous frame for disposal

        Image* canvas;
        // The first frame that decodes sets the canvas channels and format.
        if (!result) {
            Image::Options options;
            options.numChannels = decoded->numChannels();
            options.format = decoded->format();
            options.loopCount = info.loopCount;
            options.backgroundColor = info.backgroundColor;  // recorded, never painted
            options.frameDuration = f.duration;
            if (info.iccp) options.iccp = IccProfile{"ICC_PROFILE", IccProfileCompression::none, *info.iccp};
            result.emplace(info.width, info.height, options);
            if (!info.exif.empty()) result->setExif(readExifApp1(info.exif));
            canvas = &*result;
        } else {
            // Each later canvas starts as a copy of the previous canvas; then the previous frame's
            // rectangle is cleared if that frame asked for disposal.
            Image next = Image::from(*previous, true);
            if (previousFrame->clearFrame)
                fillRect(next, previousFrame->x, previousFrame->y, previousFrame->width, previousFrame->height,
                         Color::rgba8(0, 0, 0, 0));
            next.frameDuration = f.duration;
            canvas = &result->addFrame(std::move(next));
        }

        // A frame larger than the canvas is sampled down to it.
        const bool fits = decoded->width() <= info.width && decoded->height() <= info.height;
        // An oversized frame passes its width and height clipped to the canvas, and a frame that
        // fits passes -1.
        compositeImage(*canvas, *decoded, f.x, f.y, fits ? -1 : std::min(info.width, decoded->width()),
                       fits ? -1 : std::min(info.height, decoded->height()),
                       f.blendFrame ? BlendMode::alpha : BlendMode::direct);
        // Kept for the next iteration's copy and disposal; a skipped frame leaves both unchanged.
        previous = canvas;
        previousFrame = &f;
    }
    return result;
}

}  // namespace img
