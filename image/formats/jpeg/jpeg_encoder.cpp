#include "image/formats/jpeg/jpeg_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <string>

#include "image/core/decoder.h"
#include "image/formats/jpeg/jpeg_fdct.h"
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

// MSB-first bit writer with 0xFF 0x00 stuffing (T.81 F.1.2.3).
class BitWriter {
public:
    explicit BitWriter(OutputBuffer& out) : out_(out) {}

    void put(uint32_t value, int length) {
        acc_ = (acc_ << length) | (value & ((1u << length) - 1));
        count_ += length;
        while (count_ >= 8) {
            const uint8_t b = static_cast<uint8_t>(acc_ >> (count_ - 8));
            out_.writeByte(b);
            if (b == 0xFF) out_.writeByte(0);
            count_ -= 8;
        }
    }
    void code(const JpegEncoder::HuffmanCode& t, int symbol) {
        put(t.code[static_cast<size_t>(symbol)], t.length[static_cast<size_t>(symbol)]);
    }
    // Completes the last byte with 1-bits; with nothing pending a whole 0xFF byte is written.
    void finish() {
        if (count_ > 0) {
            put((1u << (8 - count_)) - 1, 8 - count_);
        } else {
            put(0xFF, 8);
        }
    }

private:
    OutputBuffer& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

inline int bitLength(int v) { return std::bit_width(static_cast<unsigned>(v < 0 ? -v : v)); }

// Forward DCT, quantisation and Huffman coding of one block; returns the block's DC value.
int codeBlock(BitWriter& bw, float* block, const std::array<float, 64>& divisors, int previousDc,
              const JpegEncoder::HuffmanCode& dcTable, const JpegEncoder::HuffmanCode& acTable) {
    jpeg::forwardDct(block);
    // Quantise, rounding half away from zero, straight into zig-zag order; the mask marks the
    // non-zero AC terms so the run-length pass can jump over zeros.
    int du[64];
    uint64_t nonZero = 0;
    for (size_t k = 0; k < 64; ++k) {
        const size_t i = jpeg::kZigzag[k];
        const double v = static_cast<double>(block[i]) * static_cast<double>(divisors[i]);
        du[k] = static_cast<int>(v > 0 ? v + 0.5 : v - 0.5);
        nonZero |= static_cast<uint64_t>(du[k] != 0) << k;
    }
    nonZero &= ~uint64_t{1};

    const int diff = du[0] - previousDc;
    if (diff == 0) {
        bw.code(dcTable, 0);
    } else {
        const int n = bitLength(diff);
        bw.code(dcTable, n);
        bw.put(static_cast<uint32_t>(diff < 0 ? diff + (1 << n) - 1 : diff), n);
    }

    if (nonZero == 0) {
        bw.code(acTable, 0x00);
        return du[0];
    }
    const int last = 63 - std::countl_zero(nonZero);
    int previous = 0;
    while (nonZero) {
        const int k = std::countr_zero(nonZero);
        nonZero &= nonZero - 1;
        int run = k - previous - 1;
        previous = k;
        while (run >= 16) {
            bw.code(acTable, 0xF0);
            run -= 16;
        }
        const int n = bitLength(du[k]);
        bw.code(acTable, run * 16 + n);
        bw.put(static_cast<uint32_t>(du[k] < 0 ? du[k] + (1 << n) - 1 : du[k]), n);
    }
    if (last != 63) bw.code(acTable, 0x00);
    return du[0];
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
    for (int i = 0; i < 256; ++i) {
        rgbYuv_[static_cast<size_t>(i)] = 19595 * i;
        rgbYuv_[static_cast<size_t>(i + 256)] = 38470 * i;
        rgbYuv_[static_cast<size_t>(i + 512)] = 7471 * i + 32768;
        rgbYuv_[static_cast<size_t>(i + 768)] = -11059 * i;
        rgbYuv_[static_cast<size_t>(i + 1024)] = -21709 * i;
        rgbYuv_[static_cast<size_t>(i + 1280)] = 32768 * i + 8421375;
        rgbYuv_[static_cast<size_t>(i + 1536)] = -27439 * i;
        rgbYuv_[static_cast<size_t>(i + 1792)] = -5329 * i;
    }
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
    writeImageData(out, image);
    out.writeByte(0xFF);
    out.writeByte(0xD9);
    return out.takeBytes();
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

void JpegEncoder::writeImageData(OutputBuffer& out, const Image& image) {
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

    // Eight rows of interleaved RGB, the last column repeated to the block edge.
    std::vector<uint8_t> rgb(paddedW * 3 * 8);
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
                case 3:
                    std::copy_n(src, static_cast<size_t>(w) * 3, dst);
                    break;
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

    BitWriter bw(out);
    int dcY = 0;
    int dcU = 0;
    int dcV = 0;
    float yBlock[64];
    float uBlock[64];
    float vBlock[64];
    const int32_t* t = rgbYuv_.data();
    for (int by = 0; by < blocksH; ++by) {
        pollStop();
        int lastRow = -1;
        for (int j = 0; j < 8; ++j) {
            const int y = std::min(by * 8 + j, h - 1);
            uint8_t* dst = rgb.data() + static_cast<size_t>(j) * paddedW * 3;
            if (y == lastRow) {
                std::copy_n(dst - paddedW * 3, paddedW * 3, dst);
            } else {
                readRow(y, dst);
                lastRow = y;
            }
        }
        for (int bx = 0; bx < blocksW; ++bx) {
            for (int j = 0; j < 8; ++j) {
                const uint8_t* p = rgb.data() + (static_cast<size_t>(j) * paddedW + static_cast<size_t>(bx) * 8) * 3;
                for (int i = 0; i < 8; ++i, p += 3) {
                    const int r = p[0];
                    const int g = p[1];
                    const int b = p[2];
                    const int k = j * 8 + i;
                    yBlock[k] = static_cast<float>(((t[r] + t[g + 256] + t[b + 512]) >> 16) - 128);
                    uBlock[k] = static_cast<float>(((t[r + 768] + t[g + 1024] + t[b + 1280]) >> 16) - 128);
                    vBlock[k] = static_cast<float>(((t[r + 1280] + t[g + 1536] + t[b + 1792]) >> 16) - 128);
                }
            }
            dcY = codeBlock(bw, yBlock, yDivisors_, dcY, yDc_, yAc_);
            dcU = codeBlock(bw, uBlock, uvDivisors_, dcU, uvDc_, uvAc_);
            dcV = codeBlock(bw, vBlock, uvDivisors_, dcV, uvDc_, uvAc_);
        }
    }
    bw.finish();
}

std::vector<uint8_t> encodeJpg(const Image& image, int quality) {
    JpegEncoder encoder(quality);
    return encoder.encode(image);
}

}  // namespace img
