#include "image/formats/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/exif/exif.h"
#include "image/formats/jpeg/jpeg_huffman.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_tables.h"
#include "image/util/byte_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img {

namespace {

using jpeg::BitReader;
using jpeg::HuffmanTable;
using jpeg::OutOfBits;

// Raised when band mode meets a second scan: the file is decoded again keeping every coefficient.
struct RestartDecode {};

constexpr int kMaxScans = 1000;

std::string hex(int v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 15]);
        v >>= 4;
    } while (v > 0);
    return s;
}

struct JpegComponent {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantIndex = 0;
    int blocksPerLine = 0;
    int blocksPerColumn = 0;
    int blocksPerLineForMcu = 0;
    int blocksPerColumnForMcu = 0;
    int bandRows = 0;  // block rows held in band mode (v), 0 in full mode
    std::vector<int16_t> coefficients;
    const HuffmanTable* huffmanTableDC = nullptr;
    const HuffmanTable* huffmanTableAC = nullptr;
    int pred = 0;
    // Samples after the IDCT of one band: v block rows.
    std::vector<uint8_t> plane;
    size_t planeStride = 0;

    int16_t* block(int row, int col) {
        const int storeRow = bandRows > 0 ? row % bandRows : row;
        return coefficients.data() + (static_cast<size_t>(storeRow) * blocksPerLineForMcu + col) * 64;
    }
};

struct JpegFrame {
    bool progressive = false;
    int precision = 8;
    int width = 0;
    int height = 0;
    std::vector<JpegComponent> components;
    int hMax = 1;
    int vMax = 1;
    int mcusPerLine = 0;
    int mcusPerColumn = 0;
};

struct JpegJfif {
    int majorVersion = 0;
    int minorVersion = 0;
    int densityUnits = 0;
    int xDensity = 0;
    int yDensity = 0;
};

enum class ColorMode { grey, ycbcr, rgb, cmyk, ycck };

// Writes decoded rows into the output image; the offsets carry the EXIF orientation.
struct JpegImageWriter {
    Image image;
    uint8_t* pixels = nullptr;
    ptrdiff_t first = 0;
    ptrdiff_t pixelStep = 3;
    ptrdiff_t rowStep = 0;
};

struct IccChunk {
    int sequence = 0;
    int count = 0;
    std::vector<uint8_t> data;
};

// The DC difference of a block (T.81 F.2.2.1): its category, then that many bits.
int decodeDc(BitReader& br, const HuffmanTable* table) {
    if (const int32_t e = br.peekWithValue(table)) {
        const int t = e >> 8 & 0xFF;
        if (t > 15) throw OutOfBits{};
        br.skip((e & 0xFF) + t);
        return e >> 16;
    }
    const int t = br.decode(table);
    if (t > 15) throw OutOfBits{};
    return br.receiveExtend(t);
}

// A run/size symbol of an AC scan (F.2.2.2) and, in `value`, its extended s bits, which are not
// read when the run passes the last term (k + r > 63): nothing is stored there.
int decodeRunSize(BitReader& br, const HuffmanTable* table, int k, int& value) {
    if (const int32_t e = br.peekWithValue(table)) {
        const int rs = e >> 8 & 0xFF;
        const int s = rs & 15;
        if (s != 0 && k + (rs >> 4) > 63) {
            br.skip(e & 0xFF);
        } else {
            br.skip((e & 0xFF) + s);
            value = e >> 16;
        }
        return rs;
    }
    const int rs = br.decode(table);
    const int s = rs & 15;
    if (s != 0 && k + (rs >> 4) <= 63) value = br.receiveExtend(s);
    return rs;
}

// For each byte of a mask of stored positions (8r..8r+7), the same terms as zig-zag bits.
struct ZigzagMasks {
    std::array<std::array<uint64_t, 256>, 8> t{};
    constexpr ZigzagMasks() {
        for (size_t k = 0; k < 64; ++k) {
            const size_t stored = jpeg::kZigzagTransposed[k];
            for (size_t b = 0; b < 256; ++b)
                if (b >> (stored & 7) & 1) t[stored >> 3][b] |= uint64_t{1} << k;
        }
    }
};
constexpr ZigzagMasks kZigzagMasks;

// Bit k set: the k-th term in zig-zag order is non-zero.
uint64_t nonZeroInZigzagOrder(const int16_t* block) {
    uint64_t stored = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8)), zero);
        stored |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_packs_epi16(a, b)) & 0xFFFF) << i;
    }
#else
    for (int i = 0; i < 64; ++i) stored |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
    uint64_t zigzag = 0;
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) zigzag |= kZigzagMasks.t[r][(stored >> (8 * r)) & 0xFF];
    return zigzag;
}

// Per-call state of one decode.
class JpegData {
public:
    JpegData(std::span<const uint8_t> bytes, int64_t maxPixels, bool banding, const JpegStreamOptions* options)
        : bytes_(bytes), maxPixels_(maxPixels), bandingAllowed_(banding), options_(options) {}

    Image decode();
    bool metadataAfterBanding() const { return metadataAfterBanding_; }

private:
    int nextMarker(ByteReader& r);
    void readSegments(ByteReader& r, bool tablesOnly);
    void readFrame(ByteReader& s, int code);
    void readDqt(ByteReader& s);
    void readDht(ByteReader& s);
    void readApp(int code, std::span<const uint8_t> payload);
    void readScan(ByteReader& r, ByteReader& s);

    void prepareFrame();
    void prepareWriter();
    void decodeScan(std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al, ByteReader& r);
    void decodeBlock(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int ah, int al);
    void transformRows(JpegComponent& c, int firstBlockRow, int blockRows);
    void decodeBand(int band);
    void writeRows(int y0, int y1, int bandFirstRow);

    std::span<const uint8_t> bytes_;
    int64_t maxPixels_;
    bool bandingAllowed_;
    const JpegStreamOptions* options_;

    std::optional<JpegFrame> frame_;
    int frameCount_ = 0;
    const jpeg::Kernels& kernels_ = jpeg::kernels();
    std::array<std::array<uint16_t, 64>, 4> quant_{};  // transposed order
    std::vector<std::unique_ptr<HuffmanTable>> dcTables_;
    std::vector<std::unique_ptr<HuffmanTable>> acTables_;
    int restartInterval_ = 0;
    std::optional<JpegJfif> jfif_;
    std::optional<int> adobeTransform_;
    ExifData exif_;
    std::vector<IccChunk> icc_;
    int scanCount_ = 0;
    int eobrun_ = 0;

    bool banding_ = false;
    int bandsWritten_ = 0;
    bool framePrepared_ = false;
    bool metadataAfterBanding_ = false;
    std::optional<JpegImageWriter> writer_;
    ColorMode colorMode_ = ColorMode::grey;
    std::vector<std::vector<int>> columnMaps_;
    // Horizontally replicated rows of subsampled components, and the source row they hold.
    std::array<std::vector<uint8_t>, 4> upsampled_;
    std::array<const uint8_t*, 4> upsampledFrom_{};
    // One output row, for orientations that store pixels out of order.
    std::vector<uint8_t> rowBuffer_;
};

int JpegData::nextMarker(ByteReader& r) {
    // Skip to 0xFF, skip fill bytes, take the code; 0x00 is stuffing, so search on.
    while (!r.isEOS()) {
        if (r.readByte() != 0xFF) continue;
        int c = 0xFF;
        while (c == 0xFF) {
            if (r.isEOS()) return 0;
            c = r.readByte();
        }
        if (c != 0) return c;
    }
    return 0;
}

Image JpegData::decode() {
    if (options_ && !options_->tables.empty()) {
        ByteReader t(options_->tables, true);
        readSegments(t, true);
    }
    ByteReader r(bytes_, true);
    if (nextMarker(r) != 0xD8) throw ImageException(jpegmsg::kNoSoi);
    readSegments(r, false);
    if (frameCount_ != 1) throw ImageException(jpegmsg::kSingleFrameOnly);

    // Nothing is allocated for a frame until a scan brings data for it.
    if (!framePrepared_) throw ImageException(jpegmsg::kNoScanData);
    if (!banding_) prepareWriter();
    // Full mode transforms and writes every band now; band mode only the bands of a scan that
    // ended early, which still hold zero coefficients.
    for (int band = bandsWritten_; band < frame_->mcusPerColumn; ++band) {
        pollStop();
        decodeBand(band);
    }

    Image& image = writer_->image;
    ExifData exif = exif_;
    if (IfdDirectory* ifd0 = exif.find("ifd0")) ifd0->remove(exiftag::orientation);
    image.setExif(std::move(exif));
    if (!icc_.empty()) {
        IccProfile profile;
        profile.name = "ICC_PROFILE";
        profile.compression = IccProfileCompression::none;
        // ICC.1 Annex B: a profile may span several segments numbered 1..n. When the set is
        // complete the pieces are joined in order; otherwise the last segment stands alone.
        const int n = icc_.back().count;
        bool complete = n > 1 && static_cast<int>(icc_.size()) == n;
        std::vector<const IccChunk*> ordered(static_cast<size_t>(std::max(n, 0)), nullptr);
        for (const auto& chunk : icc_) {
            if (!complete) break;
            if (chunk.count != n || chunk.sequence < 1 || chunk.sequence > n || ordered[chunk.sequence - 1]) {
                complete = false;
                break;
            }
            ordered[chunk.sequence - 1] = &chunk;
        }
        if (complete) {
            for (const IccChunk* chunk : ordered) profile.data.insert(profile.data.end(), chunk->data.begin(), chunk->data.end());
        } else {
            profile.data = icc_.back().data;
        }
        image.iccp = std::move(profile);
    }
    return std::move(image);
}

void JpegData::readSegments(ByteReader& r, bool tablesOnly) {
    for (;;) {
        const int code = nextMarker(r);
        if (code == 0 || code == 0xD9) return;
        if (code == 0xD8 && tablesOnly) continue;
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) continue;
        const int length = r.readUint16();
        if (length < 2) throw ImageException(jpegmsg::kInvalidBlock);
        switch (code) {
            case 0xC0: case 0xC1: case 0xC2: {
                ByteReader s = r.readSubReader(static_cast<size_t>(length - 2));
                readFrame(s, code);
                break;
            }
            case 0xC3: case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
                throw ImageException(std::string(jpegmsg::kUnhandledFrameType) + hex(code));
            case 0xC4: {
                ByteReader s = r.readSubReader(static_cast<size_t>(length - 2));
                readDht(s);
                break;
            }
            case 0xDB: {
                ByteReader s = r.readSubReader(static_cast<size_t>(length - 2));
                readDqt(s);
                break;
            }
            case 0xDD: {
                ByteReader s = r.readSubReader(static_cast<size_t>(length - 2));
                restartInterval_ = s.readUint16();
                break;
            }
            case 0xDA: {
                ByteReader s = r.readSubReader(static_cast<size_t>(length - 2));
                if (tablesOnly) break;
                readScan(r, s);
                break;
            }
            case 0xFE:
                // Comments carry nothing for the image.
                r.skip(static_cast<size_t>(length - 2));
                break;
            default:
                if (code >= 0xE0 && code <= 0xEF) {
                    readApp(code, r.readBytes(static_cast<size_t>(length - 2)));
                    break;
                }
                {
                    const size_t p = r.position();
                    const auto d = r.data();
                    if (p >= 3 && d[p - 3] == 0xFF && d[p - 2] >= 0xC0 && d[p - 2] <= 0xFE) {
                        r.setPosition(p - 3);
                        break;
                    }
                }
                throw ImageException(std::string(jpegmsg::kUnknownMarker) + hex(code));
        }
    }
}

void JpegData::readFrame(ByteReader& s, int code) {
    ++frameCount_;
    if (frame_) throw ImageException(jpegmsg::kDuplicateFrame);
    JpegFrame f;
    f.progressive = code == 0xC2;
    f.precision = s.readByte();
    f.height = s.readUint16();
    f.width = s.readUint16();
    const int n = s.readByte();
    if (f.width == 0 || f.height == 0)
        throw ImageException(std::string(jpegmsg::kInvalidDimensions) + std::to_string(f.width) + "x" +
                             std::to_string(f.height));
    if (maxPixels_ > 0 && static_cast<int64_t>(f.width) * f.height > maxPixels_)
        throw LimitException(std::string(jpegmsg::kDimensionsPrefix) + std::to_string(f.width) + "x" +
                             std::to_string(f.height) + " exceed the maximum of " + std::to_string(maxPixels_) +
                             " pixels");
    if (n == 0 || n > 4) throw ImageException(std::string(jpegmsg::kUnsupportedComponents) + std::to_string(n));
    for (int i = 0; i < n; ++i) {
        JpegComponent c;
        c.id = s.readByte();
        const int sampling = s.readByte();
        c.h = sampling >> 4;
        c.v = sampling & 15;
        c.quantIndex = s.readByte() & 3;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4) throw ImageException(jpegmsg::kInvalidSampling);
        f.hMax = std::max(f.hMax, c.h);
        f.vMax = std::max(f.vMax, c.v);
        f.components.push_back(std::move(c));
    }
    frame_ = std::move(f);
}

void JpegData::readDqt(ByteReader& s) {
    while (!s.isEOS()) {
        const int pq = s.readByte();
        const int index = pq & 15;
        if (index > 3) throw ImageException(jpegmsg::kInvalidQuantTables);
        const bool wide = (pq >> 4) != 0;
        if (s.remaining() < (wide ? 128u : 64u)) throw ImageException(jpegmsg::kBadDqtLength);
        // Kept in the transposed order of the coefficients.
        auto& table = quant_[static_cast<size_t>(index)];
        for (int k = 0; k < 64; ++k)
            table[jpeg::kZigzagTransposed[static_cast<size_t>(k)]] = wide ? s.readUint16() : s.readByte();
    }
}

void JpegData::readDht(ByteReader& s) {
    while (!s.isEOS()) {
        const int tc = s.readByte();
        const size_t index = static_cast<size_t>(tc & 15);
        std::array<uint8_t, 16> counts{};
        int total = 0;
        for (auto& c : counts) {
            c = s.readByte();
            total += c;
        }
        const auto symbols = s.readBytes(static_cast<size_t>(total));
        auto& list = (tc >> 4) == 1 ? acTables_ : dcTables_;
        if (list.size() <= index) list.resize(index + 1);
        // Components of earlier scans point at the table: a redefinition replaces it in place.
        if (list[index]) {
            *list[index] = HuffmanTable(counts, symbols);
        } else {
            list[index] = std::make_unique<HuffmanTable>(counts, symbols);
        }
    }
}

void JpegData::readApp(int code, std::span<const uint8_t> p) {
    auto startsWith = [&](const char* id, size_t n) { return p.size() >= n && std::memcmp(p.data(), id, n) == 0; };
    if (banding_ && (code == 0xE1 || code == 0xEE)) metadataAfterBanding_ = true;
    if (code == 0xE0 && startsWith("JFIF\0", 5)) {
        if (p.size() >= 12) {
            JpegJfif j;
            j.majorVersion = p[5];
            j.minorVersion = p[6];
            j.densityUnits = p[7];
            j.xDensity = p[8] << 8 | p[9];
            j.yDensity = p[10] << 8 | p[11];
            jfif_ = j;
        }
    } else if (code == 0xE1 && startsWith("Exif\0\0", 6)) {
        exif_ = readExif(p.subspan(6));
    } else if (code == 0xE2 && startsWith("ICC_PROFILE\0", 12)) {
        if (p.size() >= 14) icc_.push_back({p[12], p[13], std::vector<uint8_t>(p.begin() + 14, p.end())});
    } else if (code == 0xEE && startsWith("Adobe\0", 6)) {
        if (p.size() >= 12) adobeTransform_ = p[11];
    }
}

void JpegData::prepareFrame() {
    JpegFrame& f = *frame_;
    f.mcusPerLine = (f.width + 8 * f.hMax - 1) / (8 * f.hMax);
    f.mcusPerColumn = (f.height + 8 * f.vMax - 1) / (8 * f.vMax);
    const int blocksW = (f.width + 7) / 8;
    const int blocksH = (f.height + 7) / 8;
    for (auto& c : f.components) {
        c.blocksPerLine = (blocksW * c.h + f.hMax - 1) / f.hMax;
        c.blocksPerColumn = (blocksH * c.v + f.vMax - 1) / f.vMax;
        c.blocksPerLineForMcu = c.h * f.mcusPerLine;
        c.blocksPerColumnForMcu = c.v * f.mcusPerColumn;
        c.bandRows = banding_ ? c.v : 0;
        const size_t rows = static_cast<size_t>(banding_ ? c.v : c.blocksPerColumnForMcu);
        c.coefficients.assign(rows * static_cast<size_t>(c.blocksPerLineForMcu) * 64, 0);
        // Samples are produced one band (an MCU row) at a time in both modes.
        c.planeStride = static_cast<size_t>(c.blocksPerLineForMcu) * 8;
        c.plane.assign(c.planeStride * static_cast<size_t>(c.v) * 8, 0);
    }
    framePrepared_ = true;
}

void JpegData::prepareWriter() {
    const JpegFrame& f = *frame_;
    const size_t n = f.components.size();
    const int transform = options_ && options_->colorTransform ? *options_->colorTransform : adobeTransform_.value_or(-1);
    if (n == 1) {
        colorMode_ = ColorMode::grey;
    } else if (n == 3) {
        colorMode_ = (transform < 0 || transform == 1) ? ColorMode::ycbcr : ColorMode::rgb;
    } else if (n == 4) {
        if (!adobeTransform_ && !(options_ && options_->colorTransform)) throw ImageException(jpegmsg::kUnsupportedColor4);
        colorMode_ = transform != 0 ? ColorMode::ycck : ColorMode::cmyk;
    } else {
        throw ImageException(jpegmsg::kUnsupportedColor);
    }

    // Chroma is replicated: output column x reads component column x * h / hMax.
    columnMaps_.clear();
    for (const auto& c : f.components) {
        std::vector<int> map(static_cast<size_t>(f.width));
        for (int x = 0; x < f.width; ++x) map[static_cast<size_t>(x)] = x * c.h / f.hMax;
        columnMaps_.push_back(std::move(map));
    }

    const int orientation = (options_ && options_->ignoreOrientation) ? 1 : exif_.orientation();
    const bool swap = orientation >= 5 && orientation <= 8;
    const int w = f.width;
    const int h = f.height;
    JpegImageWriter wr;
    Image::Options o;
    o.format = Format::uint8;
    o.numChannels = 3;
    wr.image = Image(swap ? h : w, swap ? w : h, o);
    wr.pixels = wr.image.bytes();
    const ptrdiff_t B = 3;
    const ptrdiff_t S = static_cast<ptrdiff_t>(wr.image.rowStride());
    const ptrdiff_t W = w;
    const ptrdiff_t H = h;
    switch (orientation) {
        case 2: wr.first = (W - 1) * B; wr.pixelStep = -B; wr.rowStep = S; break;
        case 3: wr.first = (H - 1) * S + (W - 1) * B; wr.pixelStep = -B; wr.rowStep = -S; break;
        case 4: wr.first = (H - 1) * S; wr.pixelStep = B; wr.rowStep = -S; break;
        case 5: wr.first = 0; wr.pixelStep = S; wr.rowStep = B; break;
        case 6: wr.first = (H - 1) * B; wr.pixelStep = S; wr.rowStep = -B; break;
        case 7: wr.first = (H - 1) * B + (W - 1) * S; wr.pixelStep = -S; wr.rowStep = -B; break;
        case 8: wr.first = (W - 1) * S; wr.pixelStep = -S; wr.rowStep = B; break;
        default: wr.first = 0; wr.pixelStep = B; wr.rowStep = S; break;
    }
    writer_ = std::move(wr);
}

void JpegData::readScan(ByteReader& r, ByteReader& s) {
    if (++scanCount_ > kMaxScans) throw ImageException(jpegmsg::kTooManyScans);
    if (!frame_) throw ImageException(jpegmsg::kInvalidSos);
    if (banding_) throw RestartDecode{};
    const int n = s.readByte();
    if (n < 1 || n > 4) throw ImageException(jpegmsg::kInvalidSos);
    std::vector<JpegComponent*> comps;
    for (int i = 0; i < n; ++i) {
        const int id = s.readByte();
        const int tables = s.readByte();
        JpegComponent* c = nullptr;
        for (auto& fc : frame_->components)
            if (fc.id == id) {
                c = &fc;
                break;
            }
        if (!c) throw ImageException(jpegmsg::kInvalidSosComponent);
        const size_t dc = static_cast<size_t>(tables >> 4);
        const size_t ac = static_cast<size_t>(tables & 15);
        if (dc < dcTables_.size() && dcTables_[dc]) c->huffmanTableDC = dcTables_[dc].get();
        if (ac < acTables_.size() && acTables_[ac]) c->huffmanTableAC = acTables_[ac].get();
        comps.push_back(c);
    }
    const int ss = s.readByte();
    const int se = s.readByte();
    const int a = s.readByte();

    // A scan whose entropy-coded data is empty (a marker or the end follows at once) changes
    // nothing, and must not make the frame allocate.
    const auto d = r.data();
    const size_t p = r.position();
    const bool empty = p >= d.size() || (d[p] == 0xFF && (p + 1 >= d.size() || d[p + 1] == 0xFF ||
                                                          (d[p + 1] != 0x00 && (d[p + 1] < 0xD0 || d[p + 1] > 0xD7))));
    if (empty) return;

    if (!framePrepared_) {
        const JpegFrame& f = *frame_;
        banding_ = bandingAllowed_ && !f.progressive && comps.size() == f.components.size() &&
                   (comps.size() > 1 || (comps[0]->h == 1 && comps[0]->v == 1));
        prepareFrame();
        if (banding_) prepareWriter();
    }
    decodeScan(comps, ss, se, a >> 4, a & 15, r);
}

void JpegData::decodeBlock(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int ah, int al) {
    const auto& zigzag = jpeg::kZigzagTransposed;
    if (!frame_->progressive) {
        // Baseline/sequential (T.81 F.2.2): DC difference, then run/size coded AC terms.
        c.pred = static_cast<int16_t>(c.pred + decodeDc(br, c.huffmanTableDC));
        block[0] = static_cast<int16_t>(c.pred);
        for (int k = 1; k < 64;) {
            int value = 0;
            const int rs = decodeRunSize(br, c.huffmanTableAC, k, value);
            const int s = rs & 15;
            const int r = rs >> 4;
            if (s == 0) {
                if (r < 15) break;
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) break;
            block[zigzag[static_cast<size_t>(k)]] = static_cast<int16_t>(value);
            ++k;
        }
        return;
    }

    if (ss == 0) {
        // DC scans of a progressive frame (T.81 G.1.2.1).
        if (ah == 0) {
            c.pred = static_cast<int16_t>(c.pred + decodeDc(br, c.huffmanTableDC));
            block[0] = static_cast<int16_t>(c.pred * (1 << al));
        } else if (br.bit()) {
            block[0] = static_cast<int16_t>(block[0] | (1 << al));
        }
        return;
    }

    const int p1 = 1 << al;
    const int m1 = -p1;
    if (ah == 0) {
        // AC first pass with end-of-band runs (G.1.2.2).
        if (eobrun_ > 0) {
            --eobrun_;
            return;
        }
        for (int k = ss; k <= se;) {
            int value = 0;
            const int rs = decodeRunSize(br, c.huffmanTableAC, k, value);
            const int s = rs & 15;
            const int r = rs >> 4;
            if (s == 0) {
                if (r < 15) {
                    eobrun_ = (1 << r) - 1;
                    if (r) eobrun_ += br.receive(r);
                    break;
                }
                k += 16;
                continue;
            }
            k += r;
            if (k > 63) break;
            block[zigzag[static_cast<size_t>(k)]] = static_cast<int16_t>(value * p1);
            ++k;
        }
        return;
    }

    // AC refinement (G.1.2.3): new coefficients of magnitude 1, correction bits for known ones.
    // The terms known before this block are found from a mask of the non-zero ones; a term set
    // here lies behind the position reached, so the mask stays right for what is ahead.
    const uint64_t known = nonZeroInZigzagOrder(block);
    auto refine = [&](int k) {
        int16_t& coef = block[zigzag[static_cast<size_t>(k)]];
        if (br.bit() && (coef & p1) == 0) coef = static_cast<int16_t>(coef + (coef >= 0 ? p1 : m1));
    };
    // Refines the known terms at positions from..to-1, in order.
    auto refineRange = [&](int from, int to) {
        if (from >= to) return;
        uint64_t todo = known & (~uint64_t{0} << from) & (to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1);
        while (todo) {
            refine(std::countr_zero(todo));
            todo &= todo - 1;
        }
    };
    int k = ss;
    if (eobrun_ == 0) {
        while (k <= se) {
            const int rs = br.decode(c.huffmanTableAC);
            const int s = rs & 15;
            const int r = rs >> 4;
            int value = 0;
            if (s != 0) {
                value = br.bit() ? p1 : m1;
            } else if (r != 15) {
                eobrun_ = 1 << r;
                if (r) eobrun_ += br.receive(r);
                break;
            }
            // Skip r terms without history (refining the known ones passed), then the next such
            // term takes the new value; without one the band ends.
            uint64_t zeros = ~known & (~uint64_t{0} << k) & (se >= 63 ? ~uint64_t{0} : (uint64_t{1} << (se + 1)) - 1);
            for (int i = 0; i < r && zeros; ++i) zeros &= zeros - 1;
            if (zeros == 0) {
                refineRange(k, se + 1);
                k = se + 1;
                break;
            }
            const int at = std::countr_zero(zeros);
            refineRange(k, at);
            if (value) block[zigzag[static_cast<size_t>(at)]] = static_cast<int16_t>(value);
            k = at + 1;
        }
    }
    if (eobrun_ > 0) {
        refineRange(k, se + 1);
        --eobrun_;
    }
}

void JpegData::decodeScan(std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al, ByteReader& r) {
    JpegFrame& f = *frame_;
    se = std::min(se, 63);
    al = std::min(al, 13);
    if (f.progressive) {
        // Spectral selection: a DC scan codes coefficient 0 only, AC scans never touch it.
        if (ss == 0) se = 0;
        if (ss > se) return;
    } else {
        ss = 0;
        se = 63;
    }
    const bool single = comps.size() == 1;
    const int64_t mcuCount = single ? int64_t(comps[0]->blocksPerLine) * comps[0]->blocksPerColumn
                                    : int64_t(f.mcusPerLine) * f.mcusPerColumn;
    const int64_t interval = restartInterval_ > 0 ? restartInterval_ : mcuCount;
    BitReader br(r.data(), r.position());
    eobrun_ = 0;

    int64_t mcu = 0;
    while (mcu < mcuCount) {
        for (auto* c : comps) c->pred = 0;
        eobrun_ = 0;
        br.reset();
        const int64_t end = std::min(mcuCount, mcu + interval);
        bool exhausted = false;
        const int perLine = single ? comps[0]->blocksPerLine : f.mcusPerLine;
        int row = static_cast<int>(mcu / perLine);
        int col = static_cast<int>(mcu % perLine);
        for (; mcu < end; ++mcu) {
            if ((mcu & 1023) == 0) pollStop();
            if (single) {
                JpegComponent& c = *comps[0];
                if (!exhausted) {
                    try {
                        decodeBlock(c, c.block(row, col), br, ss, se, ah, al);
                    } catch (const OutOfBits&) {
                        exhausted = true;
                    }
                }
                if (banding_ && col == c.blocksPerLine - 1) decodeBand(row);
            } else {
                if (!exhausted) {
                    try {
                        for (auto* c : comps)
                            for (int j = 0; j < c->v; ++j)
                                for (int i = 0; i < c->h; ++i) {
                                    const int br0 = row * c->v + j;
                                    const int bc0 = col * c->h + i;
                                    if (br0 >= c->blocksPerColumnForMcu || bc0 >= c->blocksPerLineForMcu) continue;
                                    decodeBlock(*c, c->block(br0, bc0), br, ss, se, ah, al);
                                }
                    } catch (const OutOfBits&) {
                        exhausted = true;
                    }
                }
                if (banding_ && col == f.mcusPerLine - 1) decodeBand(row);
            }
            if (++col == perLine) {
                col = 0;
                ++row;
            }
        }
        br.reset();
        if (mcu >= mcuCount) break;
        // Restart marker: skip it and go on; any other marker ends the scan here.
        size_t p = br.position();
        const uint8_t* d = br.data();
        if (p < br.size() && d[p] == 0xFF) {
            while (p + 1 < br.size() && d[p + 1] == 0xFF) ++p;
            if (p + 1 < br.size() && d[p + 1] >= 0xD0 && d[p + 1] <= 0xD7) {
                br.setPosition(p + 2);
            } else {
                break;
            }
        }
    }
    r.setPosition(std::min(br.position(), r.length()));
}

void JpegData::transformRows(JpegComponent& c, int firstBlockRow, int blockRows) {
    const uint16_t* q = quant_[static_cast<size_t>(c.quantIndex)].data();
    for (int j = 0; j < blockRows; ++j) {
        const int row = firstBlockRow + j;
        if (row >= c.blocksPerColumn) break;
        uint8_t* out = c.plane.data() + static_cast<size_t>(j) * 8 * c.planeStride;
        for (int col = 0; col < c.blocksPerLine; ++col)
            kernels_.idct(c.block(row, col), q, out + static_cast<size_t>(col) * 8, c.planeStride);
    }
}

void JpegData::decodeBand(int band) {
    JpegFrame& f = *frame_;
    for (auto& c : f.components) {
        transformRows(c, band * c.v, c.v);
        if (banding_) std::fill(c.coefficients.begin(), c.coefficients.end(), int16_t{0});
    }
    const int y0 = band * 8 * f.vMax;
    const int y1 = std::min((band + 1) * 8 * f.vMax, f.height);
    if (y0 < y1) writeRows(y0, y1, y0);
    bandsWritten_ = band + 1;
}

// Out of line on purpose: inlined into decodeBand, its colour loops compile to slower code.
[[gnu::noinline]] void JpegData::writeRows(int y0, int y1, int bandFirstRow) {
    const JpegFrame& f = *frame_;
    JpegImageWriter& wr = *writer_;
    const size_t n = f.components.size();
    const int w = f.width;
    const size_t w3 = static_cast<size_t>(w) * 3;
    const uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    upsampledFrom_.fill(nullptr);  // band planes are reused: rows from an earlier call are stale
    for (size_t i = 0; i < n; ++i) {
        if (f.components[i].h != f.hMax && upsampled_[i].size() != static_cast<size_t>(w)) {
            upsampled_[i].assign(static_cast<size_t>(w), 0);
            upsampledFrom_[i] = nullptr;
        }
    }
    // Rows stored left to right are converted in place; others go through a row buffer.
    const bool direct = wr.pixelStep == 3;
    if (!direct && rowBuffer_.size() != w3) rowBuffer_.assign(w3, 0);
    for (int y = y0; y < y1; ++y) {
        for (size_t i = 0; i < n; ++i) {
            const JpegComponent& c = f.components[i];
            const int base = bandFirstRow * c.v / f.vMax;
            const int sy = y * c.v / f.vMax - base;
            const uint8_t* src = c.plane.data() + static_cast<size_t>(sy) * c.planeStride;
            if (c.h == f.hMax) {
                rows[i] = src;
                continue;
            }
            uint8_t* dst = upsampled_[i].data();
            if (upsampledFrom_[i] != src) {
                if (c.h * 2 == f.hMax) {
                    kernels_.upsample2x(src, dst, w);
                } else {
                    const int* map = columnMaps_[i].data();
                    for (int x = 0; x < w; ++x) dst[x] = src[map[x]];
                }
                upsampledFrom_[i] = src;
            }
            rows[i] = dst;
        }
        uint8_t* row = wr.pixels + wr.first + static_cast<ptrdiff_t>(y) * wr.rowStep;
        uint8_t* out = direct ? row : rowBuffer_.data();
        switch (colorMode_) {
            case ColorMode::grey:
                for (int x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = rows[0][x];
                break;
            case ColorMode::rgb:
                for (int x = 0; x < w; ++x, out += 3) {
                    out[0] = rows[0][x];
                    out[1] = rows[1][x];
                    out[2] = rows[2][x];
                }
                break;
            case ColorMode::ycbcr:
                kernels_.ycbcrToRgb(rows[0], rows[1], rows[2], out, w);
                break;
            case ColorMode::cmyk:
                for (int x = 0; x < w; ++x, out += 3) {
                    const int k = rows[3][x];
                    out[0] = static_cast<uint8_t>(rows[0][x] * k >> 8);
                    out[1] = static_cast<uint8_t>(rows[1][x] * k >> 8);
                    out[2] = static_cast<uint8_t>(rows[2][x] * k >> 8);
                }
                break;
            case ColorMode::ycck:
                // YCbCr to RGB, inverted, then scaled by K.
                kernels_.ycbcrToRgb(rows[0], rows[1], rows[2], out, w);
                for (int x = 0; x < w; ++x, out += 3) {
                    const int k = rows[3][x];
                    for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>((255 - out[i]) * k >> 8);
                }
                break;
        }
        if (!direct) {
            const uint8_t* from = rowBuffer_.data();
            for (int x = 0; x < w; ++x, row += wr.pixelStep, from += 3) {
                row[0] = from[0];
                row[1] = from[1];
                row[2] = from[2];
            }
        }
    }
}

// Detection walk: segments skipped by their lengths until a scan follows a frame. `size` gets
// the frame's declared size.
bool hasFrameAndScan(std::span<const uint8_t> bytes, DeclaredSize* size = nullptr) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
    size_t p = 2;
    bool frame = false;
    bool scan = false;
    while (p < bytes.size()) {
        if (bytes[p] != 0xFF) {
            ++p;
            continue;
        }
        while (p < bytes.size() && bytes[p] == 0xFF) ++p;
        if (p >= bytes.size()) break;
        const int code = bytes[p++];
        if (code == 0) continue;
        if (code == 0xD9) break;
        if ((code >= 0xD0 && code <= 0xD7) || code == 0x01 || code == 0xD8) continue;
        if (p + 2 > bytes.size()) break;
        const size_t length = static_cast<size_t>(bytes[p] << 8 | bytes[p + 1]);
        if (length < 2) break;
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            frame = true;
            if (size && p + 7 <= bytes.size()) {
                size->height = bytes[p + 3] << 8 | bytes[p + 4];
                size->width = bytes[p + 5] << 8 | bytes[p + 6];
            }
        }
        if (code == 0xDA) {
            if (frame) return true;
            scan = true;
        }
        p += length;
    }
    return frame && scan;
}

}  // namespace

bool JpegDecoder::isValidFile(std::span<const uint8_t> bytes) { return hasFrameAndScan(bytes); }

bool JpegDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    header_.reset();
    DeclaredSize size;
    if (!hasFrameAndScan(bytes, &size)) return false;
    if (size.width > 0 && size.height > 0) header_ = size;
    return true;
}

std::optional<Image> JpegDecoder::doDecodeFrame(int index) {
    if (index != 0) return std::nullopt;
    return decode(bytes_);
}

std::optional<Image> JpegDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (frame && *frame != 0) return std::nullopt;
    bytes_ = bytes;
    try {
        JpegData banded(bytes, maxPixels, true, nullptr);
        Image image = banded.decode();
        if (!banded.metadataAfterBanding()) return image;
    } catch (const RestartDecode&) {
    }
    JpegData full(bytes, maxPixels, false, nullptr);
    return full.decode();
}

Image JpegDecoder::decodeStream(std::span<const uint8_t> bytes, const JpegStreamOptions& options) {
    return guardDecode([&] {
        JpegData data(bytes, maxPixels, false, &options);
        return data.decode();
    });
}

}  // namespace img
