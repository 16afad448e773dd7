/*
 * Decodes the first part of an OpenEXR file into a float16 or float32 image, with non-colour
 * channels as extra planes. doStartDecode checks the magic number and version flags, reads one
 * header (or, for multi-part files, a list ended by an empty header), and checks each part's size
 * against the pixel limits. It keeps the first part's header and where the offset table begins.
 * doDecodeFrame plans the channels, checks every chunk offset before allocating, then uncompresses
 * each chunk into a block buffer and scatters its samples. Deep files and deep first parts give no
 * image.
 */
#include "image/formats/exr/exr_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "image/formats/exr/exr_compression.h"
#include "image/formats/exr/exr_messages.h"
#include "image/util/byte_reader.h"

namespace img {

namespace exr {

// The has* flags record which required attributes were seen; compression stays -1 until read.
struct Header {
    std::vector<Channel> channels;
    bool hasChannels = false;
    int compression = -1;
    bool hasDataWindow = false;
    int64_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool tiled = false;
    bool hasTiles = false;
    int64_t tileWidth = 0, tileHeight = 0;
    std::string type;
    bool deep = false;

    // The data window is inclusive. Example: xMin 0 and xMax 99 give a width of 100.
    int64_t width() const { return xMax - xMin + 1; }
    int64_t height() const { return yMax - yMin + 1; }
};

}  // namespace exr

namespace {

using exr::Channel;
using exr::Header;
using exr::PixelType;

// Read little-endian at offset 0; byte 4 holds the version, which must be 2.
constexpr uint32_t kMagic = 20000630;
// Flag bits of the version field, counted above the version byte.
constexpr uint32_t kTiledFlag = 0x02;
constexpr uint32_t kLongNamesFlag = 0x04;
constexpr uint32_t kDeepFlag = 0x08;
constexpr uint32_t kMultiPartFlag = 0x10;
// A name reaching this length with more bytes to come is refused as a bad header.
constexpr size_t kMaxNameLength = 255;
// Sides beyond int32 are refused because image and block geometry are passed on as int.
constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();

[[noreturn]] void badHeader() { throw ImageException(exrmsg::kBadHeader); }

// Reads bytes up to the terminating zero; an empty result ends a channel list, an attribute list
// or a header list.
std::string readName(ByteReader& r) {
    std::string s;
    for (uint8_t c = r.readByte(); c != 0; c = r.readByte()) {
        if (s.size() == kMaxNameLength) badHeader();
        s.push_back(static_cast<char>(c));
    }
    return s;
}

// Each entry is a name, an int32 pixel type, four skipped bytes and the x and y sampling. Types
// outside 0 to 2 are a bad header; subsampled channels are refused. hasChannels is set even for an
// empty list.
void readChannels(ByteReader& r, Header& h) {
    for (std::string name = readName(r); !name.empty(); name = readName(r)) {
        const int32_t type = r.readInt32();
        r.skip(4);  // pLinear and reserved bytes
        const int32_t xSampling = r.readInt32();
        const int32_t ySampling = r.readInt32();
        if (type < 0 || type > 2) badHeader();
        if (xSampling != 1 || ySampling != 1) throw ImageException(exrmsg::kUnsupportedSampling);
        h.channels.push_back({std::move(name), static_cast<PixelType>(type)});
    }
    h.hasChannels = true;
}

// Attributes up to the empty name that ends a header. False for an empty header, which ends the
// header list of a multi-part file.
bool readHeader(ByteReader& r, Header& h) {
    bool any = false;
    for (std::string name = readName(r); !name.empty(); name = readName(r)) {
        any = true;
        const std::string type = readName(r);
        const int32_t size = r.readInt32();
        if (size < 0) badHeader();
        ByteReader v = r.readSubReader(static_cast<size_t>(size));
        if (name == "channels" && type == "chlist") {
            readChannels(v, h);
        } else if (name == "compression" && type == "compression") {
            h.compression = v.readByte();
        } else if (name == "dataWindow" && type == "box2i") {
            h.xMin = v.readInt32();
            h.yMin = v.readInt32();
            h.xMax = v.readInt32();
            h.yMax = v.readInt32();
            h.hasDataWindow = true;
        } else if (name == "tiles" && type == "tiledesc") {
            h.tileWidth = v.readUint32();
            h.tileHeight = v.readUint32();
            v.readByte();  // level and rounding mode: level 0 comes first in every mode
            h.hasTiles = true;
        } else if (name == "type" && type == "string") {
            // The whole value is taken as the string.
            h.type = v.readString(v.remaining());
        }
    }
    return any;
}

// Where one channel's samples go: a colour channel of the main data or an extra plane.
struct Target {
    // Index into the colour channels or into Output::planes; -1 means none.
    int colour = -1;
    int plane = -1;
};

// colourHalf stays true only when every colour channel is half.
struct Output {
    Image image;
    std::vector<ImageData> planes;  // extra channels, in header order
    std::vector<Target> targets;    // per header channel
    int numColour = 0;
    bool colourHalf = true;
};

// Copies one uncompressed block whose top-left pixel is (x0, y0) into the image.
void scatter(const uint8_t* src, std::span<const Channel> channels, int64_t x0, int64_t y0, int width, int lines,
             Output& out) {
    ImageData& data = *out.image.data();
    const int nc = data.numChannels();
    for (int l = 0; l < lines; ++l) {
        // y0 is already relative to the data window's top.
        const int y = static_cast<int>(y0 + l);
        for (size_t c = 0; c < channels.size(); ++c) {
            const Target& t = out.targets[c];
            const PixelType type = channels[c].type;
            const size_t bytes = static_cast<size_t>(channels[c].bytes());
            if (t.plane >= 0) {
                uint8_t* dst = out.planes[static_cast<size_t>(t.plane)].row(y) + static_cast<size_t>(x0) * bytes;
                for (int x = 0; x < width; ++x, src += bytes, dst += bytes) {
                    if (bytes == 2) {
                        // Little-endian file bytes become a host-order value before being stored.
                        const uint16_t v = static_cast<uint16_t>(src[0] | src[1] << 8);
                        std::memcpy(dst, &v, 2);
                    } else {
                        const uint32_t v = loadLe32(src);
                        std::memcpy(dst, &v, 4);
                    }
                }
                continue;
            }
            uint8_t* row = data.row(y);
            if (out.colourHalf) {
                // With colourHalf every colour channel is half, so src advances 2 bytes per
                // sample.
                uint8_t* dst = row + (static_cast<size_t>(x0) * nc + t.colour) * 2;
                for (int x = 0; x < width; ++x, src += 2, dst += 2 * nc) {
                    const uint16_t v = static_cast<uint16_t>(src[0] | src[1] << 8);
                    std::memcpy(dst, &v, 2);
                }
                continue;
            }
            uint8_t* dst = row + (static_cast<size_t>(x0) * nc + t.colour) * 4;
            for (int x = 0; x < width; ++x, src += bytes, dst += 4 * nc) {
                float f;
                if (type == PixelType::half) {
                    f = halfToFloat(static_cast<uint16_t>(src[0] | src[1] << 8));
                } else if (type == PixelType::float32) {
                    const uint32_t v = loadLe32(src);
                    std::memcpy(&f, &v, 4);
                } else {
                    f = static_cast<float>(loadLe32(src));
                }
                std::memcpy(dst, &f, 4);
            }
        }
    }
}

// R, G, B and A are colour; a file without R, G and B takes Y as grey. Absent when no channel
// can be shown. Nothing is allocated yet.
std::optional<Output> planOutput(const Header& h, int64_t width, int64_t height, int64_t maxPixels) {
    // Returns the first channel with the name, or -1.
    auto find = [&](const char* name) {
        for (size_t i = 0; i < h.channels.size(); ++i)
            if (h.channels[i].name == name) return static_cast<int>(i);
        return -1;
    };
    Output out;
    out.targets.resize(h.channels.size());
    const int r = find("R"), g = find("G"), b = find("B"), a = find("A"), y = find("Y");
    int numColour = 0;
    // Any of R, G or B gives three colour channels, even when some are absent; an absent one
    // receives no samples.
    if (r >= 0 || g >= 0 || b >= 0) {
        if (r >= 0) out.targets[r].colour = 0;
        if (g >= 0) out.targets[g].colour = 1;
        if (b >= 0) out.targets[b].colour = 2;
        numColour = 3;
        // A follows the colour channels: index 3 after R, G, B, or 1 after Y.
        if (a >= 0) out.targets[a].colour = numColour++;
    } else if (y >= 0) {
        out.targets[y].colour = 0;
        numColour = 1;
        if (a >= 0) out.targets[a].colour = numColour++;
    } else {
        return std::nullopt;
    }

    out.numColour = numColour;
    // One non-half colour channel makes the whole colour image float32.
    for (size_t i = 0; i < h.channels.size(); ++i)
        if (out.targets[i].colour >= 0 && h.channels[i].type != PixelType::half) out.colourHalf = false;

    // Extra planes multiply memory beyond what the pixel limit covers: keep what is allocated
    // (the colour image and one plane per extra channel) within the size of a float RGBA image
    // at that limit.
    size_t bytesPerPixel = static_cast<size_t>(numColour) * (out.colourHalf ? 2 : 4);
    for (size_t i = 0; i < h.channels.size(); ++i)
        if (out.targets[i].colour < 0) bytesPerPixel += static_cast<size_t>(h.channels[i].bytes());
    // A maxPixels below 1 skips this check. Example: half RGBA plus one float32 extra channel is 4
    // * 2 + 4 = 12 bytes per pixel; with maxPixels 1,000,000 the limit of 16,000,000 bytes allows
    // about 1.33 million pixels.
    if (maxPixels >= 1 &&
        static_cast<double>(bytesPerPixel) * static_cast<double>(width) * static_cast<double>(height) >
            16.0 * static_cast<double>(maxPixels))
        throw LimitException(exrmsg::kChannelsExceed + std::to_string(maxPixels) + coremsg::kPixels);
    return out;
}

// Each extra channel gets a one-channel plane of its own sample type, and its index is recorded in
// targets for scatter.
void allocateOutput(Output& out, const Header& h, int width, int height) {
    Image::Options options;
    options.format = out.colourHalf ? Format::float16 : Format::float32;
    options.numChannels = out.numColour;
    out.image = Image(width, height, options);
    out.planes.reserve(h.channels.size());
    for (size_t i = 0; i < h.channels.size(); ++i) {
        if (out.targets[i].colour >= 0) continue;
        const PixelType type = h.channels[i].type;
        const Format f = type == PixelType::half      ? Format::float16
                         : type == PixelType::float32 ? Format::float32
                                                      : Format::uint32;
        out.targets[i].plane = static_cast<int>(out.planes.size());
        out.planes.emplace_back(width, height, f, 1);
    }
}

}  // namespace

ExrDecoder::ExrDecoder() = default;
ExrDecoder::~ExrDecoder() = default;

// Accepts only files of at least 8 bytes with the magic number, version 2, and no flags besides
// tiled and long names; doStartDecode itself also accepts deep and multi-part files.
bool ExrDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() <= 7) return false;
    if (loadLe32(bytes.data()) != kMagic || bytes[4] != 2) return false;
    // The flags are the 24 bits above the version byte.
    const uint32_t flags = loadLe32(bytes.data() + 4) >> 8;
    return (flags & ~(kTiledFlag | kLongNamesFlag)) == 0;
}

bool ExrDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    header_.reset();
    // Checked again because the start can be called without isValidFile; here failure throws
    // rather than returning false.
    if (bytes.size() < 8 || loadLe32(bytes.data()) != kMagic || bytes[4] != 2) throw ImageException(exrmsg::kNotExr);
    const uint32_t flags = loadLe32(bytes.data() + 4) >> 8;
    if (flags & ~(kTiledFlag | kLongNamesFlag | kDeepFlag | kMultiPartFlag)) badHeader();
    // A false start makes doDecode return no image.
    if (flags & kDeepFlag) return false;  // deep data only: nothing to show
    multiPart_ = (flags & kMultiPartFlag) != 0;

    std::vector<Header> parts;
    ByteReader r(bytes);
    r.setPosition(8);
    try {
        if (multiPart_) {
            // Each part is read into a fresh Header; its type attribute decides tiled and deep,
            // since the version flags describe only single-part files.
            for (Header h; readHeader(r, h); h = Header{}) {
                h.tiled = h.type == "tiledimage";
                h.deep = h.type.rfind("deep", 0) == 0;
                parts.push_back(std::move(h));
            }
        } else {
            Header h;
            if (!readHeader(r, h)) badHeader();
            h.tiled = (flags & kTiledFlag) != 0;
            parts.push_back(std::move(h));
        }
    } catch (const std::out_of_range&) {
        badHeader();
    }
    if (parts.empty()) badHeader();

    // Each part's size is added to one PixelBudget built from maxPixels, not only the decoded
    // part.
    PixelBudget budget(maxPixels);
    for (const Header& h : parts) {
        if (!h.hasChannels || !h.hasDataWindow || h.compression < 0 || (h.tiled && !h.hasTiles)) badHeader();
        const int64_t w = h.width(), ht = h.height();
        if (w > kMaxSide || ht > kMaxSide) badHeader();
        // A 0 by 0 window skips the pixel check.
        if (w != 0 || ht != 0) checkPixels(w, ht, maxPixels);
        if (h.tiled) {
            if (h.tileWidth < 1 || h.tileHeight < 1 || h.tileWidth > kMaxSide || h.tileHeight > kMaxSide)
                throw ImageException(exrmsg::kBadTileSize);
            checkPixels(h.tileWidth, h.tileHeight, maxPixels);
        }
        budget.add(w, ht);
    }
    // Only part 0 is decoded, and a deep part 0 gives no image.
    if (parts[0].deep) return false;
    // The offset table follows the headers directly.
    offsetTable_ = r.position();
    header_ = std::make_unique<Header>(std::move(parts[0]));
    return true;
}

std::optional<Image> ExrDecoder::doDecodeFrame(int index) {
    if (!header_ || index != 0) return std::nullopt;
    const Header& h = *header_;
    if (h.compression == exr::b44 || h.compression == exr::b44a) throw ImageException(exrmsg::kB44);
    const int lpb = exr::linesPerBlock(h.compression);
    if (lpb == 0) throw ImageException(exrmsg::kUnsupportedCompression + std::to_string(h.compression));
    const int64_t width = h.width(), height = h.height();
    // Empty or inverted windows give no image.
    if (width < 1 || height < 1) return std::nullopt;

    std::optional<Output> out = planOutput(h, width, height, maxPixels);
    if (!out) return std::nullopt;

    int64_t tilesX = 0, chunks = 0;
    if (h.tiled) {
        // Example: width 100 with tiles 64 wide gives 2 tiles across; height 70 with tiles 64 high
        // gives 2 down, so 4 chunks. Scan lines with height 70 and 16 lines per block give 5
        // chunks.
        tilesX = (width + h.tileWidth - 1) / h.tileWidth;
        chunks = tilesX * ((height + h.tileHeight - 1) / h.tileHeight);
    } else {
        chunks = (height + lpb - 1) / lpb;
    }
    // The count is clamped so a huge chunk count cannot overflow the multiplication; such counts
    // fail the next check anyway.
    const size_t tableEnd = offsetTable_ + static_cast<size_t>(std::min<int64_t>(chunks, int64_t(bytes_.size())) * 8);
    // Each table entry is an 8-byte offset.
    if (chunks > static_cast<int64_t>((bytes_.size() - offsetTable_) / 8)) throw ImageException(exrmsg::kTruncated);
    // Every chunk must start inside the file before the image is allocated.
    ByteReader table(bytes_);
    table.setPosition(offsetTable_);
    // First pass: every offset must lie in the file and past the table, so nothing is allocated
    // for a file whose chunks point outside it.
    for (int64_t i = 0; i < chunks; ++i) {
        const uint64_t offset = table.readUint64();
        if (offset >= bytes_.size()) throw ImageException(exrmsg::kTruncated);
        if (offset < tableEnd) throw ImageException(exrmsg::kInvalidChunkOffset);
    }
    allocateOutput(*out, h, static_cast<int>(width), static_cast<int>(height));

    // Second pass: the offsets are read again and their chunks decoded.
    table.setPosition(offsetTable_);
    std::vector<uint8_t> block;
    for (int64_t i = 0; i < chunks; ++i) {
        const uint64_t offset = table.readUint64();
        ByteReader chunk(bytes_);
        chunk.setPosition(static_cast<size_t>(offset));
        // The chunk header is an optional int32 part number, then either four int32 tile
        // coordinates and levels plus an int32 size (20 bytes), or an int32 y plus an int32 size
        // (8 bytes).
        const size_t headerBytes = (multiPart_ ? 4 : 0) + (h.tiled ? 20 : 8);
        if (chunk.remaining() < headerBytes) throw ImageException(exrmsg::kTruncated);
        // Only chunks of part 0 are accepted.
        if (multiPart_ && chunk.readInt32() != 0) throw ImageException(exrmsg::kInvalidChunk);

        int64_t x0 = 0, y0 = 0, cw = width, lines = 0;
        if (h.tiled) {
            const int64_t tx = chunk.readInt32(), ty = chunk.readInt32();
            const int32_t lx = chunk.readInt32(), ly = chunk.readInt32();
            x0 = tx * h.tileWidth;
            y0 = ty * h.tileHeight;
            if (lx != 0 || ly != 0 || tx < 0 || ty < 0 || x0 >= width || y0 >= height)
                throw ImageException(exrmsg::kInvalidChunk);
            // Edge tiles are clipped. Example: width 100, tile width 64, tx 1 gives x0 = 64 and cw
            // = 36.
            cw = std::min(h.tileWidth, width - x0);
            lines = std::min(h.tileHeight, height - y0);
        } else {
            // Stored y is in data-window coordinates and must land on a block boundary. Example:
            // yMin -10 and stored y 6 give y0 = 16, valid with 16 lines per block.
            y0 = static_cast<int64_t>(chunk.readInt32()) - h.yMin;
            if (y0 < 0 || y0 >= height || y0 % lpb != 0) throw ImageException(exrmsg::kInvalidChunk);
            lines = std::min<int64_t>(lpb, height - y0);
        }
        const int32_t size = chunk.readInt32();
        if (size < 0) throw ImageException(exrmsg::kInvalidChunk);
        if (static_cast<size_t>(size) > chunk.remaining()) throw ImageException(exrmsg::kTruncated);
        // The buffer is sized to this chunk's clipped width and line count, not the full tile or
        // block.
        block.resize(exr::blockSize(h.channels, cw, lines));
        exr::uncompressBlock(h.compression, chunk.readBytes(static_cast<size_t>(size)), h.channels,
                             static_cast<int>(cw), static_cast<int>(lines), block);
        scatter(block.data(), h.channels, x0, y0, static_cast<int>(cw), static_cast<int>(lines), *out);
    }
    // A name given twice keeps its last plane.
    for (size_t i = 0; i < h.channels.size(); ++i)
        if (out->targets[i].plane >= 0)
            out->image.setExtraChannel(h.channels[i].name,
                                       std::move(out->planes[static_cast<size_t>(out->targets[i].plane)]));
    // Extra planes have been moved into the image, so only the image is returned.
    return std::move(out->image);
}

// Goes through the public start and frame calls; a false start gives no image, and frames other
// than 0 give none.
std::optional<Image> ExrDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
