#include "image/formats/jpeg/jpeg_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "image/core/decoder.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_tables.h"
#include "image/util/output_buffer.h"

namespace img {

namespace {

constexpr size_t kMaxSegmentLength = 65535;
// Payload room of an APP2 segment after its length, "ICC_PROFILE\0" and the two chunk bytes.
constexpr size_t kIccChunkSize = kMaxSegmentLength - 2 - 14;
// Room for the EXIF block in one APP1 segment after its length and "Exif\0\0".
constexpr size_t kMaxExifSize = kMaxSegmentLength - 8;

JpegEncoder::HuffmanCode canonicalCodes(std::span<const uint8_t, 16> counts, std::span<const uint8_t> symbols) {
    JpegEncoder::HuffmanCode table;
    uint32_t code = 0;
    size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[static_cast<size_t>(length - 1)]; ++i, ++k) {
            table.code[symbols[k]] = static_cast<uint16_t>(code++);
            table.length[symbols[k]] = static_cast<uint8_t>(length);
        }
        code <<= 1;
    }
    return table;
}

// MSB-first bit writer with 0xFF 0x00 stuffing (T.81 F.1.2.3), appending to the bytes it is
// given (the file so far), which it returns in the end: the file is assembled in one buffer.
// Bits gather in a 64-bit word and leave it four bytes at a time.
class BitWriter {
public:
    // The most one block can produce: 64 terms of at most 16 + 11 bits, every byte stuffed.
    static constexpr size_t kMaxBlockBytes = 2 * (64 * 27 + 7) / 8 + 8;

    explicit BitWriter(std::vector<uint8_t> start) : data_(std::move(start)), length_(data_.size()) { grow(8192); }

    // Makes room for `bytes` more output bytes.
    void reserve(size_t bytes) {
        if (data_.size() - length_ < bytes) grow(std::max(length_, bytes));
    }

    // Appends `length` (at most 32) bits; `bits` holds no higher ones.
    void put(uint32_t bits, int length) {
        acc_ = (acc_ << length) | bits;
        count_ += length;
        if (count_ >= 32) {
            count_ -= 32;
            emit(static_cast<uint32_t>(acc_ >> count_));
        }
    }
    void code(const JpegEncoder::HuffmanCode& t, int symbol) {
        put(t.code[static_cast<size_t>(symbol)], t.length[static_cast<size_t>(symbol)]);
    }
    // A code followed by the n bits `bits`.
    void codeAndBits(const JpegEncoder::HuffmanCode& t, int symbol, uint32_t bits, int n) {
        put(static_cast<uint32_t>(t.code[static_cast<size_t>(symbol)]) << n | bits,
            t.length[static_cast<size_t>(symbol)] + n);
    }

    // Completes the last byte with 1-bits (a whole 0xFF byte when none is pending), writes what
    // is left and returns all the bytes (room for a few more stays reserved).
    std::vector<uint8_t> finish() {
        const int partial = count_ & 7;
        put(partial > 0 ? (1u << (8 - partial)) - 1 : 0xFF, partial > 0 ? 8 - partial : 8);
        reserve(16);
        while (count_ >= 8) {
            count_ -= 8;
            writeByte(static_cast<uint8_t>(acc_ >> count_));
        }
        data_.resize(length_);
        return std::move(data_);
    }

private:
    // The room at least doubles; past a megabyte it comes in whole 2 MB steps, which a program
    // may place on huge pages without waste.
    void grow(size_t more) {
        size_t room = std::max(length_ + more, 2 * data_.size());
        if (room >= kLargeRoom) room = (room + kRoomStep - 1) / kRoomStep * kRoomStep;
        data_.reserve(room);
        data_.resize(room);
    }
    static constexpr size_t kLargeRoom = size_t{1} << 20;
    static constexpr size_t kRoomStep = size_t{2} << 20;
    void writeByte(uint8_t b) {
        data_[length_++] = b;
        if (b == 0xFF) data_[length_++] = 0;
    }
    void emit(uint32_t word) {
        // Any 0xFF byte in the word? (A zero byte of its complement.)
        const uint32_t inverted = ~word;
        if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
            const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                                      static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            std::memcpy(data_.data() + length_, bytes, 4);
            length_ += 4;
        } else {
            for (int shift = 24; shift >= 0; shift -= 8) writeByte(static_cast<uint8_t>(word >> shift));
        }
    }

    std::vector<uint8_t> data_;  // data_.size() is the room; length_ bytes are written
    size_t length_ = 0;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// The category n of a value v (its magnitude's bit length) and the n bits written after its
// code, a negative v as v + 2^n - 1 (T.81 F.1.2.1.1); as bits * 32 + n.
constexpr uint32_t valueBits(int v) {
    const int n = std::bit_width(static_cast<unsigned>(v < 0 ? -v : v));
    return (static_cast<uint32_t>(v - (v < 0)) & ((1u << n) - 1)) << 5 | static_cast<uint32_t>(n);
}

// valueBits for the AC range, -2047..2047 (entry v + 2048).
struct ValueBitsTable {
    std::array<uint32_t, 4096> t{};
    constexpr ValueBitsTable() {
        for (int v = -2047; v <= 2047; ++v) t[static_cast<size_t>(v + 2048)] = valueBits(v);
    }
};
constexpr ValueBitsTable kValueBits;

// For each byte of a natural-order mask (terms 8r..8r+7), the same terms as zig-zag bits.
struct ZigzagMasks {
    std::array<std::array<uint64_t, 256>, 8> t{};
    constexpr ZigzagMasks() {
        for (size_t k = 0; k < 64; ++k) {
            const size_t natural = jpeg::kZigzag[k];
            for (size_t b = 0; b < 256; ++b)
                if (b >> (natural & 7) & 1) t[natural >> 3][b] |= uint64_t{1} << k;
        }
    }
};
constexpr ZigzagMasks kZigzagMasks;

// Huffman coding of one quantised block (terms in natural order, `nonZero` their mask); returns
// the block's DC value.
int codeBlock(BitWriter& bw, const int16_t* terms, uint64_t nonZero, int previousDc,
              const JpegEncoder::HuffmanCode& dcTable, const JpegEncoder::HuffmanCode& acTable) {
    const int dc = terms[0];
    const uint32_t dcBits = valueBits(dc - previousDc);
    bw.codeAndBits(dcTable, dcBits & 31, dcBits >> 5, dcBits & 31);

    // The AC terms in zig-zag order, as a mask the run-length pass jumps along.
    uint64_t zigzag = 0;
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) zigzag |= kZigzagMasks.t[r][(nonZero >> (8 * r)) & 0xFF];
    zigzag &= ~uint64_t{1};
    if (zigzag == 0) {
        bw.code(acTable, 0x00);
        return dc;
    }
    int previous = 0;
    while (zigzag) {
        const int k = std::countr_zero(zigzag);
        zigzag &= zigzag - 1;
        int run = k - previous - 1;
        previous = k;
        while (run >= 16) {
            bw.code(acTable, 0xF0);
            run -= 16;
        }
        const int v = terms[jpeg::kZigzag[static_cast<size_t>(k)]];
        const uint32_t bits = v > -2048 && v < 2048 ? kValueBits.t[static_cast<size_t>(v + 2048)] : valueBits(v);
        const int n = static_cast<int>(bits & 31);
        bw.codeAndBits(acTable, run * 16 + n, bits >> 5, n);
    }
    if (previous != 63) bw.code(acTable, 0x00);
    return dc;
}

inline uint8_t flatten(double c, double alpha, double background) {
    const double v = c * alpha + background * (1 - alpha);
    const double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    return static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
}

void writeSegmentHeader(OutputBuffer& out, int marker, size_t length) {
    out.writeByte(0xFF);
    out.writeByte(static_cast<uint8_t>(marker));
    out.writeUint16(static_cast<uint16_t>(length));
}

// The EXIF block for APP1, or nothing when it cannot fit one segment even without thumbnail.
std::vector<uint8_t> exifBlock(const Image& image) {
    if (image.exif().isEmpty()) return {};
    ExifData exif = image.exif();
    std::vector<uint8_t> bytes = exif.toBytes();
    if (bytes.size() <= kMaxExifSize) return bytes;
    // A thumbnail is what usually overflows the segment: keep the metadata, drop the preview.
    exif.thumbnail.clear();
    exif.remove("ifd1");
    bytes = exif.toBytes();
    if (bytes.size() <= kMaxExifSize) return bytes;
    return {};
}

}  // namespace

JpegEncoder::JpegEncoder(int quality) {
    yDc_ = canonicalCodes(jpeg::kLuminanceDcCounts, jpeg::kLuminanceDcSymbols);
    uvDc_ = canonicalCodes(jpeg::kChrominanceDcCounts, jpeg::kChrominanceDcSymbols);
    yAc_ = canonicalCodes(jpeg::kLuminanceAcCounts, jpeg::kLuminanceAcSymbols);
    uvAc_ = canonicalCodes(jpeg::kChrominanceAcCounts, jpeg::kChrominanceAcSymbols);
    quality_ = 0;
    setQuality(quality);
}

void JpegEncoder::setQuality(int quality) {
    quality = std::clamp(quality, 1, 100);
    if (quality == quality_) return;
    quality_ = quality;
    buildQuantTables();
}

void JpegEncoder::buildQuantTables() {
    const int scale = quality_ < 50 ? 5000 / quality_ : 200 - quality_ * 2;
    for (size_t i = 0; i < 64; ++i) {
        const int y = std::clamp((jpeg::kLuminanceQuant[i] * scale + 50) / 100, 1, 255);
        const int uv = std::clamp((jpeg::kChrominanceQuant[i] * scale + 50) / 100, 1, 255);
        // Position i is natural; the tables are kept in zig-zag order as DQT writes them.
        size_t zz = 0;
        while (jpeg::kZigzag[zz] != i) ++zz;
        yTable_[zz] = static_cast<uint8_t>(y);
        uvTable_[zz] = static_cast<uint8_t>(uv);
    }
    for (size_t row = 0; row < 8; ++row) {
        for (size_t col = 0; col < 8; ++col) {
            const size_t i = row * 8 + col;
            size_t zz = 0;
            while (jpeg::kZigzag[zz] != i) ++zz;
            const double f = jpeg::kAanScale[row] * jpeg::kAanScale[col] * 8.0;
            yDivisors_[i] = static_cast<float>(1.0 / (yTable_[zz] * f));
            uvDivisors_[i] = static_cast<float>(1.0 / (uvTable_[zz] * f));
        }
    }
}

std::vector<uint8_t> JpegEncoder::encode(const Image& image) {
    checkEncode(image);
    if (image.width() > 65535 || image.height() > 65535)
        throw LimitException(std::string(jpegmsg::kTooLargeForJpeg) + std::to_string(image.width()) + "x" +
                             std::to_string(image.height()) + " (at most 65535 pixels per side)");
    OutputBuffer out(8192, true);
    writeHeaders(out, image);
    std::vector<uint8_t> bytes = writeImageData(out.takeBytes(), image);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

void JpegEncoder::writeHeaders(OutputBuffer& out, const Image& image) {
    out.writeByte(0xFF);
    out.writeByte(0xD8);

    writeSegmentHeader(out, 0xE0, 16);
    out.writeString(std::string_view("JFIF\0", 5));
    out.writeByte(1);
    out.writeByte(1);
    out.writeByte(0);
    out.writeUint16(1);
    out.writeUint16(1);
    out.writeByte(0);
    out.writeByte(0);

    const std::vector<uint8_t> exif = exifBlock(image);
    if (!exif.empty()) {
        writeSegmentHeader(out, 0xE1, exif.size() + 8);
        out.writeString(std::string_view("Exif\0\0", 6));
        out.writeBytes(exif);
    }

    if (image.iccp) {
        IccProfile profile = *image.iccp;
        const std::vector<uint8_t>& data = profile.decompressed();
        // ICC.1 Annex B: a profile larger than one segment is split, chunks numbered 1..n.
        const size_t chunks = (data.size() + kIccChunkSize - 1) / kIccChunkSize;
        if (chunks >= 1 && chunks <= 255) {
            for (size_t i = 0; i < chunks; ++i) {
                const size_t start = i * kIccChunkSize;
                const size_t n = std::min(kIccChunkSize, data.size() - start);
                writeSegmentHeader(out, 0xE2, n + 16);
                out.writeString(std::string_view("ICC_PROFILE\0", 12));
                out.writeByte(static_cast<uint8_t>(i + 1));
                out.writeByte(static_cast<uint8_t>(chunks));
                out.writeBytes(data.data() + start, n);
            }
        }
    }

    writeSegmentHeader(out, 0xDB, 132);
    out.writeByte(0x00);
    out.writeBytes(yTable_.data(), 64);
    out.writeByte(0x01);
    out.writeBytes(uvTable_.data(), 64);

    writeSegmentHeader(out, 0xC0, 17);
    out.writeByte(8);
    out.writeUint16(static_cast<uint16_t>(image.height()));
    out.writeUint16(static_cast<uint16_t>(image.width()));
    out.writeByte(3);
    const uint8_t components[3][3] = {{1, 0x11, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
    for (const auto& c : components) out.writeBytes(c, 3);

    writeSegmentHeader(out, 0xC4, 418);
    auto table = [&](uint8_t classId, std::span<const uint8_t> counts, std::span<const uint8_t> symbols) {
        out.writeByte(classId);
        out.writeBytes(counts);
        out.writeBytes(symbols);
    };
    table(0x00, jpeg::kLuminanceDcCounts, jpeg::kLuminanceDcSymbols);
    table(0x10, jpeg::kLuminanceAcCounts, jpeg::kLuminanceAcSymbols);
    table(0x01, jpeg::kChrominanceDcCounts, jpeg::kChrominanceDcSymbols);
    table(0x11, jpeg::kChrominanceAcCounts, jpeg::kChrominanceAcSymbols);

    writeSegmentHeader(out, 0xDA, 12);
    out.writeByte(3);
    const uint8_t selectors[3][2] = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
    for (const auto& s : selectors) out.writeBytes(s, 2);
    out.writeByte(0);
    out.writeByte(63);
    out.writeByte(0);
}

std::vector<uint8_t> JpegEncoder::writeImageData(std::vector<uint8_t> headers, const Image& image) {
    const ImageData& data = *image.data();
    const int w = image.width();
    const int h = image.height();
    const int blocksW = (w + 7) / 8;
    const int blocksH = (h + 7) / 8;
    const size_t paddedW = static_cast<size_t>(blocksW) * 8;

    double bg[3] = {255, 255, 255};
    if (image.backgroundColor) {
        const Color& c = *image.backgroundColor;
        bg[0] = convertSample(c.r(), c.format(), Format::uint8);
        bg[1] = convertSample(c.g(), c.format(), Format::uint8);
        bg[2] = convertSample(c.b(), c.format(), Format::uint8);
    }

    const Format format = data.format();
    const int channels = data.numChannels();
    const bool direct = format == Format::uint8 && !data.hasPalette();
    const bool alpha = channels == 4;

    // One row of interleaved RGB, the last column repeated to the block edge.
    std::vector<uint8_t> rgb(paddedW * 3);
    ImageData* mutableData = const_cast<ImageData*>(&data);  // Pixel reads only
    Pixel pixel;

    auto readRow = [&](int y, uint8_t* dst) {
        if (direct) {
            const uint8_t* src = data.row(y);
            switch (channels) {
                case 1:
                    for (int x = 0; x < w; ++x) dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = src[x];
                    break;
                case 2:
                    for (int x = 0; x < w; ++x) dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = src[x * 2];
                    break;
                case 3: std::copy_n(src, static_cast<size_t>(w) * 3, dst); break;
                default:
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = src + x * 4;
                        if (p[3] == 255) {
                            dst[x * 3] = p[0];
                            dst[x * 3 + 1] = p[1];
                            dst[x * 3 + 2] = p[2];
                        } else {
                            const double a = p[3] / 255.0;
                            for (int c = 0; c < 3; ++c) dst[x * 3 + c] = flatten(p[c], a, bg[c]);
                        }
                    }
                    break;
            }
        } else {
            const Format sourceFormat = data.hasPalette() ? data.palette()->format() : format;
            for (int x = 0; x < w; ++x) {
                pixel = Pixel(mutableData, x, y);
                double c[3];
                if (channels <= 2) {
                    c[0] = c[1] = c[2] = convertSample(pixel.get(0), sourceFormat, Format::uint8);
                } else {
                    for (int i = 0; i < 3; ++i) c[i] = convertSample(pixel.get(i), sourceFormat, Format::uint8);
                }
                for (int i = 0; i < 3; ++i) {
                    if (alpha) {
                        dst[x * 3 + i] = flatten(c[i], pixel.aNormalized(), bg[i]);
                    } else {
                        dst[x * 3 + i] = static_cast<uint8_t>(std::clamp(c[i], 0.0, 255.0));
                    }
                }
            }
        }
        for (size_t x = static_cast<size_t>(w); x < paddedW; ++x)
            for (size_t c = 0; c < 3; ++c) dst[x * 3 + c] = dst[(static_cast<size_t>(w) - 1) * 3 + c];
    };

    // Eight rows of level-shifted Y, Cb and Cr per row of blocks.
    const jpeg::Kernels& k = jpeg::kernels();
    std::vector<int16_t> planes(paddedW * 8 * 3, 0);
    int16_t* yPlane = planes.data();
    int16_t* cbPlane = yPlane + paddedW * 8;
    int16_t* crPlane = cbPlane + paddedW * 8;
    // 8-bit grey needs no colour conversion: Y is the sample, Cb and Cr are 128 (zero here).
    const bool grey = direct && channels <= 2;
    const bool rgb8 = direct && channels == 3;

    BitWriter bw(std::move(headers));
    int dcY = 0;
    int dcU = 0;
    int dcV = 0;
    int16_t terms[64];
    for (int by = 0; by < blocksH; ++by) {
        pollStop();
        for (int j = 0; j < 8; ++j) {
            const int y = std::min(by * 8 + j, h - 1);
            const size_t at = static_cast<size_t>(j) * paddedW;
            if (j > 0 && by * 8 + j >= h) {
                // Below the image: the last row again.
                for (int16_t* plane : {yPlane, cbPlane, crPlane})
                    std::copy_n(plane + at - paddedW, paddedW, plane + at);
                continue;
            }
            if (rgb8) {
                // Straight from the image; the last column's values repeated to the block edge.
                k.rgbToYcbcr(data.row(y), yPlane + at, cbPlane + at, crPlane + at, w);
                for (int16_t* plane : {yPlane + at, cbPlane + at, crPlane + at})
                    std::fill(plane + w, plane + paddedW, plane[w - 1]);
                continue;
            }
            if (grey) {
                const uint8_t* src = data.row(y);
                for (int x = 0; x < w; ++x)
                    yPlane[at + static_cast<size_t>(x)] = static_cast<int16_t>(src[x * channels] - 128);
                for (size_t x = static_cast<size_t>(w); x < paddedW; ++x) yPlane[at + x] = yPlane[at + x - 1];
                continue;
            }
            readRow(y, rgb.data());
            k.rgbToYcbcr(rgb.data(), yPlane + at, cbPlane + at, crPlane + at, static_cast<int>(paddedW));
        }
        for (int bx = 0; bx < blocksW; ++bx) {
            const size_t at = static_cast<size_t>(bx) * 8;
            bw.reserve(3 * BitWriter::kMaxBlockBytes);
            uint64_t nonZero = k.fdctQuantise(yPlane + at, paddedW, yDivisors_.data(), terms);
            dcY = codeBlock(bw, terms, nonZero, dcY, yDc_, yAc_);
            nonZero = k.fdctQuantise(cbPlane + at, paddedW, uvDivisors_.data(), terms);
            dcU = codeBlock(bw, terms, nonZero, dcU, uvDc_, uvAc_);
            nonZero = k.fdctQuantise(crPlane + at, paddedW, uvDivisors_.data(), terms);
            dcV = codeBlock(bw, terms, nonZero, dcV, uvDc_, uvAc_);
        }
    }
    return bw.finish();
}

std::vector<uint8_t> encodeJpg(const Image& image, int quality) {
    JpegEncoder encoder(quality);
    return encoder.encode(image);
}

}  // namespace img
