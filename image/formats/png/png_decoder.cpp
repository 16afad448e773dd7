/*
 * Decodes PNG and APNG files held in memory. doStartDecode walks the chunk list once, checking the
 * CRC of IHDR, PLTE, tRNS and IDAT. It keeps spans into the caller's bytes for the palette, the
 * transparency data, the image data and each frame's fdAT data, and also reads the text, ICC,
 * background and animation controls, so those bytes must stay alive while frames are decoded. A
 * frame decode streams its data pieces through ScanlineInflater, unfilters each scanline against
 * the one before it and stores it with RowWriter, running the seven Adam7 passes for interlaced
 * files. decodeAnimation then draws the decoded frames onto a canvas following the APNG dispose
 * and blend ops, and every decode requires a successful doStartDecode first.
 */
#include "image/formats/png/png_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "image/draw/composite.h"
#include "image/formats/png/png_filter.h"
#include "image/formats/png/png_messages.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// The most bytes handed to zlib per feed, so the uInt avail_in never has to hold a whole large
// chunk.
constexpr size_t kInputPiece = 65536;
// Starting size of the output window; pull grows it when a single request is larger.
constexpr size_t kInitialWindow = 65536;

// Packs four characters big-endian, the same way doStartDecode builds the type from file bytes, so
// the two compare directly.
uint32_t chunkType(const char* s) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Bytes below 0x80 are copied as they are; others become two UTF-8 bytes, e.g. 0xE9 gives 0xC3
// 0xA9.
std::string latin1ToUtf8(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Colour types 1, 5 and above 6 are rejected, as is any depth not listed for the type.
bool depthAllowed(int colorType, int depth) {
    switch (colorType) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// Types 0 (grey) and 3 (palette index) carry one sample per pixel.
int samplesPerPixel(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Depth 8, and any depth not listed, maps to uint8; callers pass only depths already accepted by
// depthAllowed.
Format formatForDepth(int depth) {
    switch (depth) {
        case 1: return Format::uint1;
        case 2: return Format::uint2;
        case 4: return Format::uint4;
        case 16: return Format::uint16;
        default: return Format::uint8;
    }
}

// Inflates the joined chunk payloads as one zlib stream, one scanline at a time. Input is handed
// to zlib in pieces of at most 64 KiB; output goes into a window that discards what was consumed,
// so the decompressed image never exists whole.
class ScanlineInflater {
public:
    // pieces_ is kept by reference, so the caller's vector must outlive the inflater.
    explicit ScanlineInflater(const std::vector<std::span<const uint8_t>>& pieces)
        : pieces_(pieces), window_(kInitialWindow) {
        // Zeroing leaves zlib's allocator fields null (its defaults) and avail_in at 0, so the
        // first pull calls feed; initialised_ stays separate from ok_ so inflateEnd still runs
        // after a later stream error.
        std::memset(&zs_, 0, sizeof(zs_));
        initialised_ = inflateInit(&zs_) == Z_OK;
        ok_ = initialised_;
    }
    ~ScanlineInflater() {
        if (initialised_) inflateEnd(&zs_);
    }
    ScanlineInflater(const ScanlineInflater&) = delete;
    ScanlineInflater& operator=(const ScanlineInflater&) = delete;

    // The next n bytes of the stream, valid until the next call; nullptr when the stream is
    // damaged or ends first.
    const uint8_t* pull(size_t n) {
        if (!ok_) return nullptr;
        // Inflates only when fewer than n unread bytes sit in [begin_, end_).
        if (end_ - begin_ < n) {
            // Compacts when the space after begin_ cannot hold n: window 65536, begin_ 60000, end_
            // 62000, n 8001 moves 2000 bytes to the front, giving begin_ 0 and end_ 2000.
            if (window_.size() - begin_ < n) {
                std::memmove(window_.data(), window_.data() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
                if (window_.size() < n) window_.resize(n);
            }
            while (end_ - begin_ < n) {
                // The stream finished with fewer than n bytes left, so the row is truncated.
                if (ended_) return nullptr;
                // zlib has used up its input; with no piece left the data ends early.
                if (zs_.avail_in == 0 && !feed()) return nullptr;
                zs_.next_out = window_.data() + end_;
                // Output space is capped at 2^30 so it fits uInt.
                zs_.avail_out = static_cast<uInt>(std::min<size_t>(window_.size() - end_, 1u << 30));
                const int ret = ::inflate(&zs_, Z_NO_FLUSH);
                // end_ follows what zlib actually wrote.
                end_ = static_cast<size_t>(zs_.next_out - window_.data());
                if (ret == Z_STREAM_END) {
                    ended_ = true;
                } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
                    ok_ = false;
                    return nullptr;
                }
            }
        }
        // The pointer is valid only until the next call, which may compact or resize the window.
        const uint8_t* p = window_.data() + begin_;
        begin_ += n;
        return p;
    }

    // Whether the next n bytes inflate, leaving them to the next pull.
    bool ensure(size_t n) {
        // The bytes are inflated, then begin_ is wound back, which works because pull advanced it
        // by exactly n.
        if (!pull(n)) return false;
        begin_ -= n;
        return true;
    }

private:
    bool feed() {
        // Skips used-up pieces and zero-length ones, such as an empty IDAT.
        while (piece_ < pieces_.size() && offset_ >= pieces_[piece_].size()) {
            ++piece_;
            offset_ = 0;
        }
        if (piece_ >= pieces_.size()) return false;
        const auto& s = pieces_[piece_];
        // The rest of a piece larger than 64 KiB is left for the next feed through offset_.
        const size_t n = std::min(kInputPiece, s.size() - offset_);
        // zlib's next_in field is not const, hence the cast.
        zs_.next_in = const_cast<Bytef*>(s.data() + offset_);
        zs_.avail_in = static_cast<uInt>(n);
        offset_ += n;
        return true;
    }

    const std::vector<std::span<const uint8_t>>& pieces_;
    size_t piece_ = 0;
    size_t offset_ = 0;
    z_stream zs_;
    bool initialised_ = false;
    bool ok_ = false;
    bool ended_ = false;
    std::vector<uint8_t> window_;
    // begin_ is the first unread byte in window_, and end_ is one past the last inflated byte.
    size_t begin_ = 0;
    size_t end_ = 0;
};

// Origin and step, in pixels, of one interlace pass.
struct Pass {
    int x0, y0, dx, dy;
};
// The seven Adam7 passes in stream order: the first takes every eighth pixel of every eighth row
// from the origin, and the last takes every pixel of the odd rows.
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

inline uint16_t loadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// 16-bit samples are stored in host byte order.
inline void storeNative16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Writes one unfiltered scanline into the image: `count` pixels at x0, x0 + dx, ... of row y.
struct RowWriter {
    int depth;
    int samples;      // samples per pixel in the file
    int outChannels;  // stored channels of the image
    // Set only for 16-bit grey and for RGB with a tRNS key; outChannels is then 4.
    bool colorKey;    // RGB / 16-bit grey tRNS: alpha channel added from the key
    uint16_t key[3] = {0, 0, 0};

    void write(ImageData& data, const uint8_t* raw, int y, int x0, int dx, int count) const {
        uint8_t* dst = data.row(y);
        // Sub-byte depths occur only for grey and palette, one sample per pixel, packed with the
        // most significant bit first as in the file.
        if (depth < 8) {
            // A non-interlaced row has the same packing as the image row, so its bytes are copied
            // whole.
            if (dx == 1 && x0 == 0) {
                std::memcpy(dst, raw, (static_cast<size_t>(count) * depth + 7) / 8);
                return;
            }
            const int mask = (1 << depth) - 1;
            for (int i = 0; i < count; ++i) {
                const size_t bit = static_cast<size_t>(i) * depth;
                // Extracts sample i: at depth 2, i = 5 is at bit 10, so byte 1 shifted right by
                // 8-2-2 = 4.
                const int v = (raw[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
                const size_t obit = static_cast<size_t>(x0 + i * dx) * depth;
                const int shift = 8 - depth - static_cast<int>(obit & 7);
                uint8_t& o = dst[obit >> 3];
                // Clears and then sets only this pixel's bits, keeping pixels that earlier passes
                // put in the same byte.
                o = static_cast<uint8_t>((o & ~(mask << shift)) | (v << shift));
            }
            return;
        }
        // One or two bytes per sample, since the depth here is 8 or 16.
        const int bytes = depth / 8;
        const size_t inPixel = static_cast<size_t>(samples) * bytes;
        const size_t outPixel = static_cast<size_t>(outChannels) * bytes;
        if (!colorKey) {
            if (bytes == 1) {
                if (dx == 1) {
                    // Without a key outPixel equals inPixel, so a contiguous run is one copy.
                    std::memcpy(dst + static_cast<size_t>(x0) * outPixel, raw, static_cast<size_t>(count) * inPixel);
                } else {
                    for (int i = 0; i < count; ++i)
                        std::memcpy(dst + static_cast<size_t>(x0 + i * dx) * outPixel, raw + i * inPixel, inPixel);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    uint8_t* o = dst + static_cast<size_t>(x0 + i * dx) * outPixel;
                    const uint8_t* s = raw + i * inPixel;
                    // Each big-endian sample is swapped into host order.
                    for (int c = 0; c < samples; ++c) storeNative16(o + 2 * c, loadBe16(s + 2 * c));
                }
            }
            return;
        }
        // Colour key: grey is replicated into RGB, alpha 0 where the pixel equals the key.
        for (int i = 0; i < count; ++i) {
            uint8_t* o = dst + static_cast<size_t>(x0 + i * dx) * outPixel;
            const uint8_t* s = raw + i * inPixel;
            uint16_t v[3];
            for (int c = 0; c < 3; ++c) {
                // A grey sample is read for all three colour channels.
                const int sc = samples == 1 ? 0 : c;
                v[c] = bytes == 1 ? s[sc] : loadBe16(s + 2 * sc);
            }
            const bool transparent =
                samples == 1 ? v[0] == key[0] : (v[0] == key[0] && v[1] == key[1] && v[2] == key[2]);
            if (bytes == 1) {
                o[0] = static_cast<uint8_t>(v[0]);
                o[1] = static_cast<uint8_t>(v[1]);
                o[2] = static_cast<uint8_t>(v[2]);
                // Output is RGB plus alpha 0 where the key matched and 255 elsewhere.
                o[3] = transparent ? 0 : 255;
            } else {
                for (int c = 0; c < 3; ++c) storeNative16(o + 2 * c, v[c]);
                storeNative16(o + 6, transparent ? 0 : 65535);
            }
        }
    }
};

}  // namespace

bool PngDecoder::isValidFile(std::span<const uint8_t> bytes) {
    // The first eight bytes must equal kSignature.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

std::optional<PngHeader> checkIhdr(std::span<const uint8_t> data, int64_t maxPixels) {
    // IHDR holds two 4-byte dimensions and five single bytes, 13 in all.
    if (data.size() < 13) return std::nullopt;
    ByteReader chunk(data, true);
    PngHeader header;
    header.width = chunk.readUint32();
    header.height = chunk.readUint32();
    checkPixels(header.width, header.height, maxPixels);
    header.bitDepth = chunk.readByte();
    header.colorType = chunk.readByte();
    chunk.readByte();  // compression: only deflate exists
    const int filterMethod = chunk.readByte();
    header.interlaced = chunk.readByte() != 0;
    // Only filter method 0 is accepted; the interlace byte counts as interlaced when non-zero.
    if (filterMethod != 0 || !depthAllowed(header.colorType, header.bitDepth)) return std::nullopt;
    // Dimensions above INT32_MAX are rejected because decodeImageData casts them to int.
    if (header.width > uint32_t(std::numeric_limits<int32_t>::max()) ||
        header.height > uint32_t(std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return header;
}

namespace {

// tEXt: a Latin-1 keyword, a zero byte, the Latin-1 text.
std::pair<std::string, std::string> readText(std::span<const uint8_t> data) {
    // With no zero byte, the whole chunk becomes the keyword and the text is empty.
    const auto zero = std::find(data.begin(), data.end(), uint8_t(0));
    const size_t keyLength = static_cast<size_t>(zero - data.begin());
    // subspan at size() gives an empty span rather than going out of range.
    const auto value = keyLength < data.size() ? data.subspan(keyLength + 1) : data.subspan(data.size());
    return {latin1ToUtf8(data.first(keyLength)), latin1ToUtf8(value)};
}

// iCCP: a name, a zero byte, the compression method, the compressed profile kept as it is.
std::optional<IccProfile> readIccp(std::span<const uint8_t> data) {
    const auto zero = std::find(data.begin(), data.end(), uint8_t(0));
    const size_t nameLength = static_cast<size_t>(zero - data.begin());
    // Needs the zero byte and the method byte; a chunk with no zero byte gives nameLength == size
    // and also fails here.
    if (nameLength + 2 > data.size()) return std::nullopt;
    IccProfile profile;
    profile.name = latin1ToUtf8(data.first(nameLength));
    // The method byte is not read; the profile is always marked deflate and kept compressed.
    profile.compression = IccProfileCompression::deflate;
    const auto compressed = data.subspan(nameLength + 2);
    profile.data.assign(compressed.begin(), compressed.end());
    return profile;
}

// fcTL: one frame's region, delay and disposal; its data follows in fdAT chunks.
PngDecoder::FrameRecord readFrameControl(std::span<const uint8_t> data) {
    ByteReader chunk(data, true);
    PngDecoder::FrameRecord r;
    // The sequence number is read and discarded, so chunk order alone decides frame order.
    chunk.readUint32();  // sequence number
    r.width = chunk.readUint32();
    r.height = chunk.readUint32();
    r.x = chunk.readUint32();
    r.y = chunk.readUint32();
    r.delayNum = chunk.readUint16();
    r.delayDen = chunk.readUint16();
    const int dispose = chunk.readByte();
    const int blend = chunk.readByte();
    // Dispose values other than 1 and 2 become none; blend values other than 1 become source.
    r.dispose =
        dispose == 1 ? PngDisposeMode::background : (dispose == 2 ? PngDisposeMode::previous : PngDisposeMode::none);
    r.blend = blend == 1 ? PngBlendMode::over : PngBlendMode::source;
    return r;
}

}  // namespace

bool PngDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    // Resets all state, so a decoder can start on new bytes.
    file_ = File{};
    file_.bytes = bytes;
    if (!isValidFile(bytes)) return false;

    ByteReader in(bytes, true);
    in.skip(8);
    bool haveHeader = false;
    while (true) {
        // Needs at least the length and type fields; running out before IEND fails.
        if (in.remaining() < 8) return false;  // ends before IEND
        const uint32_t length = in.readUint32();
        const auto typeBytes = in.readBytes(4);
        // Written as a subtraction so that length + 4 cannot overflow; the data and its 4-byte CRC
        // must both fit.
        if (length > in.remaining() || in.remaining() - length < 4) return false;
        const auto data = in.readBytes(length);
        const uint32_t crc = in.readUint32();
        const uint32_t type =
            uint32_t(typeBytes[0]) << 24 | uint32_t(typeBytes[1]) << 16 | uint32_t(typeBytes[2]) << 8 | typeBytes[3];
        const std::string typeName(typeBytes.begin(), typeBytes.end());

        if (type == chunkType("IHDR") || type == chunkType("PLTE") || type == chunkType("tRNS") ||
            type == chunkType("IDAT")) {
            // The CRC covers the type and the data but not the length; chunks of other types are
            // taken without a check.
            uLong c = crc32(0, typeBytes.data(), 4);
            c = crc32(c, data.data(), static_cast<uInt>(data.size()));
            // A CRC mismatch throws rather than returning false.
            if (c != crc) throw ImageException(pngmsg::kChecksumPrefix + typeName + pngmsg::kChecksumSuffix);
        }

        if (type == chunkType("IHDR")) {
            // A later IHDR replaces an earlier one.
            const auto header = checkIhdr(data, maxPixels);
            if (!header) return false;
            file_.width = header->width;
            file_.height = header->height;
            file_.bitDepth = header->bitDepth;
            file_.colorType = header->colorType;
            file_.interlaced = header->interlaced;
            haveHeader = true;
        } else if (type == chunkType("PLTE")) {
            file_.palette = data;
        } else if (type == chunkType("tRNS")) {
            file_.transparency = data;
            file_.hasTransparency = true;
        } else if (type == chunkType("gAMA")) {
            // Only the length of gAMA is checked; its value is not kept.
            if (length != 4) throw ImageException(pngmsg::kInvalidGama);
        } else if (type == chunkType("tEXt")) {
            file_.text.push_back(readText(data));
        } else if (type == chunkType("iCCP")) {
            if (auto profile = readIccp(data)) file_.iccp = std::move(*profile);
        } else if (type == chunkType("bKGD")) {
            // bKGD before IHDR is ignored because the colour type is not yet known.
            if (haveHeader) readBackground(data);
        } else if (type == chunkType("acTL")) {
            ByteReader chunk(data, true);
            // numFrames caps this count by the number of fcTL records.
            file_.animationFrames = chunk.readUint32();
            file_.loopCount = chunk.readUint32();
        } else if (type == chunkType("fcTL")) {
            // An fcTL before the image data makes the default image the first frame; after
            // it, the default image is not part of the animation.
            if (file_.records.empty()) file_.defaultImageIsFrame = file_.idat.empty();
            file_.records.push_back(readFrameControl(data));
        } else if (type == chunkType("fdAT")) {
            // The first 4 fdAT bytes are a sequence number; fdAT seen before any fcTL is dropped.
            if (length >= 4 && !file_.records.empty()) file_.records.back().data.push_back(data.subspan(4));
        } else if (type == chunkType("IDAT")) {
            file_.idat.push_back(data);
        } else if (type == chunkType("IEND")) {
            // Bytes after IEND are never read; chunk types not listed above are skipped.
            break;
        }
    }
    // IEND without an earlier IHDR still fails.
    if (!haveHeader) return false;
    file_.started = true;
    return true;
}

void PngDecoder::readBackground(std::span<const uint8_t> data) {
    // Only palette images use bKGD here; the background stays unset for other colour types.
    if (file_.colorType != 3 || data.empty()) return;
    const int index = data[0];
    // The index must name a whole PLTE entry already seen: index 5 needs at least 18 palette
    // bytes.
    if (static_cast<size_t>(index) * 3 + 2 >= file_.palette.size()) return;
    // The entry's own tRNS alpha, opaque without one.
    const int alpha = static_cast<size_t>(index) < file_.transparency.size() ? file_.transparency[index] : 255;
    file_.background =
        Color::rgba8(file_.palette[index * 3], file_.palette[index * 3 + 1], file_.palette[index * 3 + 2], alpha);
}

std::optional<DeclaredSize> PngDecoder::declaredSize() const {
    // Unset until doStartDecode succeeds.
    if (!file_.started) return std::nullopt;
    return DeclaredSize{file_.width, file_.height, numFrames()};
}

int PngDecoder::numFrames() const {
    if (file_.records.empty()) return 1;
    // With fcTL records, the frame count is the smaller of the acTL count and the records seen,
    // e.g. acTL 10 with 3 records gives 3.
    return static_cast<int>(std::min<uint64_t>(file_.animationFrames, file_.records.size()));
}

std::optional<Image> PngDecoder::doDecodeFrame(int index) {
    if (!file_.started) return std::nullopt;
    const bool animated = !file_.records.empty();
    // In an animation, indexes count fcTL records.
    if (index < 0 || (!animated && index != 0) || (animated && static_cast<size_t>(index) >= file_.records.size()))
        throw ImageException(pngmsg::kInvalidFrame + std::to_string(index));
    std::optional<Image> frame;
    // When the default image is the first frame, record 0's own size is ignored and the IHDR size
    // is used.
    if (index == 0 && (!animated || file_.defaultImageIsFrame)) {
        frame = decodeImageData(file_.width, file_.height, file_.idat);
    } else {
        const FrameRecord& r = file_.records[index];
        // A frame's size gets the same checks as the IHDR size.
        checkPixels(r.width, r.height, maxPixels);
        if (r.width > uint32_t(std::numeric_limits<int32_t>::max()) ||
            r.height > uint32_t(std::numeric_limits<int32_t>::max()))
            return std::nullopt;
        frame = decodeImageData(r.width, r.height, r.data);
    }
    if (frame && animated) {
        const FrameRecord& r = file_.records[index];
        frame->frameDuration =
            r.delayNum == 0 || r.delayDen == 0 ? 0 : static_cast<int>(uint32_t(r.delayNum) * 1000u / r.delayDen);
    }
    return frame;
}

std::optional<Image> PngDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    // An explicit frame index decodes only that frame; a file without fcTL decodes as a still
    // image; anything else is composed.
    if (frame) return decodeFrame(*frame);
    if (file_.records.empty()) return decodeFrame(0);
    return decodeAnimation();
}

std::optional<Image> PngDecoder::decodeImageData(uint32_t width, uint32_t height,
                                                 const std::vector<std::span<const uint8_t>>& data) const {
    const int samples = samplesPerPixel(file_.colorType);
    const Format format = formatForDepth(file_.bitDepth);
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    // Set for palette images and for keyed grey of depth 8 or less, which then store one index
    // channel.
    std::shared_ptr<Palette> palette;
    RowWriter writer{file_.bitDepth, samples, samples, false};
    if (file_.colorType == 3) {
        // A palette image without PLTE cannot decode.
        if (file_.palette.empty()) return std::nullopt;
        // Trailing PLTE bytes that do not fill a whole entry are dropped.
        const int entries = static_cast<int>(file_.palette.size() / 3);
        // tRNS adds an alpha channel; entries beyond the tRNS length stay opaque.
        const int channels = file_.hasTransparency ? 4 : 3;
        palette = std::make_shared<Palette>(entries, channels);
        for (int i = 0; i < entries; ++i) {
            palette->set(i, 0, file_.palette[i * 3]);
            palette->set(i, 1, file_.palette[i * 3 + 1]);
            palette->set(i, 2, file_.palette[i * 3 + 2]);
            if (file_.hasTransparency)
                palette->set(i, 3, static_cast<size_t>(i) < file_.transparency.size() ? file_.transparency[i] : 255);
        }
    } else if (file_.colorType == 0 && file_.hasTransparency && file_.transparency.size() >= 2) {
        // The key is read as 16 bits and compared with the raw sample value.
        const int key = loadBe16(file_.transparency.data());
        if (file_.bitDepth <= 8) {
            // Low-depth grey with a key becomes a palette of its grey levels.
            const int entries = 1 << file_.bitDepth;
            // The step spreads the levels over 0..255, e.g. depth 2 gives 0, 85, 170, 255.
            const int step = file_.bitDepth == 1 ? 255 : file_.bitDepth == 2 ? 85 : file_.bitDepth == 4 ? 17 : 1;
            palette = std::make_shared<Palette>(entries, 4);
            // The level equal to the key gets alpha 0; a key above the last level leaves every
            // entry opaque.
            for (int i = 0; i < entries; ++i) palette->setRgba(i, i * step, i * step, i * step, i == key ? 0 : 255);
        } else {
            // 16-bit grey with a key is widened to RGBA by RowWriter.
            writer.outChannels = 4;
            writer.colorKey = true;
            writer.key[0] = static_cast<uint16_t>(key);
        }
    } else if (file_.colorType == 2 && file_.hasTransparency && file_.transparency.size() >= 6) {
        writer.outChannels = 4;
        writer.colorKey = true;
        for (int c = 0; c < 3; ++c) writer.key[c] = loadBe16(file_.transparency.data() + 2 * c);
    }

    // Bytes per whole pixel for the filters, at least 1: depth-1 grey gives 1 and 16-bit RGBA
    // gives 8.
    const size_t bpp = (static_cast<size_t>(samples) * file_.bitDepth + 7) / 8;
    ScanlineInflater inflater(data);
    // The image is allocated only once its first scanline has inflated (the first Adam7 pass
    // starts at the origin as well, with every eighth pixel of the row).
    const size_t firstRowBytes =
        (static_cast<size_t>(file_.interlaced ? (w + 7) / 8 : w) * samples * file_.bitDepth + 7) / 8;
    // Truncated or damaged data fails here, before the full image is allocated.
    if (!inflater.ensure(firstRowBytes + 1)) return std::nullopt;
    // Palette images store one index channel; others store the writer's channel count.
    ImageData pixels(w, h, format, palette ? 1 : writer.outChannels, palette);

    std::vector<uint8_t> prior;
    std::vector<uint8_t> current;
    auto runPass = [&](int x0, int y0, int dx, int dy) -> bool {
        // Passes with no pixels, which happen in small images, have no bytes in the stream and are
        // skipped.
        if (x0 >= w || y0 >= h) return true;
        // Pixels in one pass row: width 10, x0 4, dx 8 gives (10-4+7)/8 = 1.
        const int pw = (w - x0 + dx - 1) / dx;
        const size_t rowBytes = (static_cast<size_t>(pw) * samples * file_.bitDepth + 7) / 8;
        // Each pass's first row is unfiltered against a zero row.
        prior.assign(rowBytes, 0);
        current.resize(rowBytes);
        for (int y = y0; y < h; y += dy) {
            pollStop();
            // Each row is one filter-type byte followed by rowBytes of data.
            const uint8_t* line = inflater.pull(rowBytes + 1);
            if (!line) return false;
            // The row is copied because unfiltering writes in place and the window pointer is only
            // valid until the next pull.
            std::memcpy(current.data(), line + 1, rowBytes);
            // A row that unfilterRow rejects ends the decode with no image.
            if (!unfilterRow(line[0], current.data(), prior.data(), rowBytes, bpp)) return false;
            writer.write(pixels, current.data(), y, x0, dx, pw);
            // The row just decoded becomes the prior row for the next one.
            std::swap(prior, current);
        }
        return true;
    };

    if (file_.interlaced) {
        for (const Pass& p : kAdam7)
            if (!runPass(p.x0, p.y0, p.dx, p.dy)) return std::nullopt;
    } else if (!runPass(0, 0, 1, 1)) {
        return std::nullopt;
    }

    Image image(std::move(pixels));
    // Every decoded frame carries the file's ICC profile and text.
    if (file_.iccp) image.iccp = file_.iccp;
    for (const auto& [key, value] : file_.text) image.addTextData(key, value);
    return image;
}

namespace {

// Caps values at INT32_MAX for the int-based drawing calls: 0x80000000 becomes 2147483647.
int clampInt(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, std::numeric_limits<int32_t>::max())); }

// Copies the rectangle (x, y, w, h) of `src` into the same place of `dst`, clipped; both frames
// share format and channel count.
void copyRect(Image& dst, const Image& src, int64_t x, int64_t y, int64_t w, int64_t h) {
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    // The rectangle is clipped to both images.
    const int64_t x1 = std::min<int64_t>({x + w, dst.width(), src.width()});
    const int64_t y1 = std::min<int64_t>({y + h, dst.height(), src.height()});
    if (x0 >= x1 || y0 >= y1) return;
    const int bpp = bytesPerPixel(dst);
    // Rows are copied with memcpy when formats and pixel sizes match; otherwise pixels go one by
    // one.
    if (bpp > 0 && bpp == bytesPerPixel(src) && dst.format() == src.format()) {
        for (int64_t yy = y0; yy < y1; ++yy)
            std::memcpy(dst.data()->row(static_cast<int>(yy)) + x0 * bpp,
                        src.data()->row(static_cast<int>(yy)) + x0 * bpp, static_cast<size_t>((x1 - x0) * bpp));
        return;
    }
    // getPixel is called on a non-const Image, hence the cast.
    Image& s = const_cast<Image&>(src);
    Pixel p;
    for (int64_t yy = y0; yy < y1; ++yy)
        for (int64_t xx = x0; xx < x1; ++xx)
            dst.setPixel(static_cast<int>(xx), static_cast<int>(yy),
                         s.getPixel(static_cast<int>(xx), static_cast<int>(yy), p));
}

}  // namespace

std::optional<Image> PngDecoder::decodeAnimation() {
    const int n = numFrames();
    // Every frame is counted against maxPixels as a full canvas-sized image, since each output
    // frame is one.
    PixelBudget budget(maxPixels);
    for (int i = 0; i < n; ++i) budget.add(file_.width, file_.height);

    // The first frame drawn starts from a transparent canvas, so "previous" there means
    // "background" (as the APNG rules say).
    int base = -1;
    const auto disposeOf = [&](int i) {
        const PngDisposeMode d = file_.records[static_cast<size_t>(i)].dispose;
        return i == base && d == PngDisposeMode::previous ? PngDisposeMode::background : d;
    };
    // True when the frame is canvas-sized and placed at the origin.
    const auto coversCanvas = [&](const Image& frame, const FrameRecord& r) {
        return static_cast<uint32_t>(frame.width()) == file_.width &&
               static_cast<uint32_t>(frame.height()) == file_.height && r.x == 0 && r.y == 0;
    };

    std::optional<Image> result;
    // last is the record of the last added frame, whose dispose op applies before the next frame
    // is drawn.
    int last = -1;  // record of the last frame added
    int channels = 0;
    // The canvas as it was before the last frame was drawn on it (its predecessor already
    // disposed): what a "previous" dispose op returns to. Kept only when that op is coming.
    std::optional<Image> beforeLast;
    for (int i = 0; i < n; ++i) {
        auto frame = decodeFrame(i);
        // A frame that fails to decode is skipped, along with its delay.
        if (!frame) continue;
        // Palette frames are converted so that all frames can share one direct-colour channel
        // count.
        if (frame->hasPalette()) *frame = frame->convert();
        const FrameRecord& r = file_.records[static_cast<size_t>(i)];
        if (!result) {
            base = i;
            const bool covers = coversCanvas(*frame, r);
            // Transparent canvas areas need an alpha channel: around a first frame smaller than
            // the canvas, and where a frame is disposed to transparent black.
            bool needsAlpha = !covers;
            // Without a bKGD colour, a background dispose leaves transparent black, so any such op
            // except on the final frame (which nothing follows) needs alpha.
            for (int j = i; j + 1 < n && !file_.background; ++j)
                if (disposeOf(j) == PngDisposeMode::background) needsAlpha = true;
            channels = frame->numChannels();
            // Grey becomes grey plus alpha, and RGB becomes RGBA.
            if (needsAlpha && (channels == 1 || channels == 3)) ++channels;
            if (frame->numChannels() != channels) *frame = frame->convert(frame->format(), channels);
            const bool hasAlpha = channels == 2 || channels == 4;
            // The frame is the canvas itself when it covers it and either replaces it or has no
            // alpha to blend.
            if (covers && (r.blend == PngBlendMode::source || !hasAlpha)) {
                result = std::move(*frame);
            } else {
                Image canvas(static_cast<int>(file_.width), static_cast<int>(file_.height),
                             {.format = frame->format(), .numChannels = channels});
                // Over blends with alpha; source writes pixels directly.
                compositeImage(canvas, *frame, clampInt(r.x), clampInt(r.y), -1, -1,
                               r.blend == PngBlendMode::over ? BlendMode::alpha : BlendMode::direct);
                canvas.frameDuration = frame->frameDuration;
                canvas.iccp = frame->iccp;
                for (const auto& [key, value] : frame->textData()) canvas.addTextData(key, value);
                result = std::move(canvas);
            }
            // The loop count is clamped into int range.
            result->loopCount =
                static_cast<int>(std::min<uint32_t>(file_.loopCount, std::numeric_limits<int32_t>::max()));
            last = i;
            continue;
        }
        // Later frames are converted to the canvas's channel count.
        if (frame->numChannels() != channels) *frame = frame->convert(frame->format(), channels);
        const FrameRecord& lastRecord = file_.records[static_cast<size_t>(last)];
        const PngDisposeMode lastDispose = disposeOf(last);
        const Image& previousFrame = result->frame(result->numFrames() - 1);
        // A canvas-sized frame at the origin with source blend replaces everything, so the
        // previous canvas need not be disposed.
        const bool covers = frame->width() == previousFrame.width() && frame->height() == previousFrame.height() &&
                            r.x == 0 && r.y == 0 && r.blend == PngBlendMode::source;
        std::optional<Image> disposed;
        // The disposed canvas is still built for a covering frame whose own op is previous,
        // because it is what that op later restores.
        if (!covers || r.dispose == PngDisposeMode::previous) {
            // Starts from the last output canvas, then applies the last frame's dispose op to that
            // frame's region.
            disposed = Image::from(previousFrame, true);
            if (lastDispose == PngDisposeMode::background) {
                // Background dispose fills with the bKGD colour, or with transparent black when
                // there is none.
                const Color fill = file_.background ? *file_.background : Color(Format::uint8, 4, {0, 0, 0, 0});
                fillRect(*disposed, clampInt(lastRecord.x), clampInt(lastRecord.y), clampInt(lastRecord.width),
                         clampInt(lastRecord.height), fill);
            } else if (lastDispose == PngDisposeMode::previous && beforeLast) {
                // Previous restores the region from the canvas as it was before the last frame;
                // without that saved canvas the region is left as it is.
                copyRect(*disposed, *beforeLast, lastRecord.x, lastRecord.y, lastRecord.width, lastRecord.height);
            }
        }
        // Saved only when this frame's own op is previous, since only that op will read it.
        if (r.dispose == PngDisposeMode::previous) {
            beforeLast = disposed;
        } else {
            beforeLast.reset();
        }
        if (covers) {
            result->addFrame(std::move(*frame));
        } else {
            Image canvas = std::move(*disposed);
            compositeImage(canvas, *frame, clampInt(r.x), clampInt(r.y), -1, -1,
                           r.blend == PngBlendMode::over ? BlendMode::alpha : BlendMode::direct);
            // Only the delay is carried onto later canvases; ICC and text stay on the first frame.
            canvas.frameDuration = frame->frameDuration;
            result->addFrame(std::move(canvas));
        }
        last = i;
    }
    return result;
}

}  // namespace img
