// The parts of the TIFF decoder: fields of a directory, the page they describe, the strip and tile
// layout, and the converters from stored samples to our image.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/core/image.h"
#include "image/exif/ifd_reader.h"
#include "image/formats/tiff/tiff_decoder.h"

namespace img::tiff {

namespace tag {
constexpr uint16_t imageWidth = 256;
constexpr uint16_t imageLength = 257;
constexpr uint16_t bitsPerSample = 258;
constexpr uint16_t compression = 259;
constexpr uint16_t photometric = 262;
constexpr uint16_t fillOrder = 266;
constexpr uint16_t stripOffsets = 273;
constexpr uint16_t samplesPerPixel = 277;
constexpr uint16_t rowsPerStrip = 278;
constexpr uint16_t stripByteCounts = 279;
constexpr uint16_t planarConfig = 284;
constexpr uint16_t t4Options = 292;
constexpr uint16_t predictor = 317;
constexpr uint16_t colorMap = 320;
constexpr uint16_t tileWidth = 322;
constexpr uint16_t tileLength = 323;
constexpr uint16_t tileOffsets = 324;
constexpr uint16_t tileByteCounts = 325;
constexpr uint16_t extraSamples = 338;
constexpr uint16_t sampleFormat = 339;
constexpr uint16_t jpegTables = 347;
constexpr uint16_t jpegInterchangeFormat = 513;
constexpr uint16_t jpegInterchangeFormatLength = 514;
constexpr uint16_t ycbcrCoefficients = 529;
constexpr uint16_t ycbcrSubSampling = 530;
constexpr uint16_t referenceBlackWhite = 532;
constexpr uint16_t iccProfile = 34675;
}  // namespace tag

enum Photometric { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kSeparated = 5, kYCbCr = 6 };

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

using Directory = TiffDecoder::Directory;

// One sample of `bytes` bytes in the file's byte order.
inline uint64_t loadSample(const uint8_t* p, int bytes, bool big) {
    uint64_t v = 0;
    if (big) {
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    } else {
        for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
    }
    return v;
}

// ---------------------------------------------------------------------------------------------
// Directories and their fields (tiff_fields.cpp)

[[noreturn]] void invalidTag(const IfdEntry& e);

// The directory at `offset`, or nullopt when the file ends inside it; `next` receives the offset
// of the following one (0 at the end).
std::optional<Directory> readDirectory(std::span<const uint8_t> bytes, bool big, uint32_t offset, uint32_t& next);

// Typed access to the values of one directory; every read is checked against the file.
class Fields {
public:
    Fields(std::span<const uint8_t> bytes, bool big, const Directory& dir) : bytes_(bytes), big_(big), dir_(dir) {}

    const IfdEntry* find(uint16_t t) const {
        for (const auto& e : dir_.entries)
            if (e.tag == t) return &e;
        return nullptr;
    }
    bool has(uint16_t t) const { return find(t) != nullptr; }

    std::span<const uint8_t> raw(const IfdEntry& e) const;  // the value bytes, of any type
    std::vector<double> doubles(const IfdEntry& e) const;   // numeric values; rationals divided
    std::vector<uint64_t> ints(const IfdEntry& e) const;    // numeric values, negatives as 0
    uint64_t value(uint16_t t, uint64_t fallback) const;    // the first value
    // The values of an entry that must hold at least `needed` of them.
    std::vector<uint64_t> list(uint16_t t, uint64_t needed) const;

private:
    std::span<const uint8_t> bytes_;
    bool big_;
    const Directory& dir_;
};

// Everything one page needs, read once from its directory.
struct Page {
    int width = 0;
    int height = 0;
    int spp = 1;
    int bps = 1;
    int compression = 1;
    int photometric = kBlackIsZero;
    int planar = 1;
    int predictor = 1;
    int sampleFormat = 1;
    bool reverseFill = false;
    bool bigEndian = false;
    Format format = Format::uint8;
    int colorChannels = 1;
    int alphaIndex = -1;  // sample index of the alpha channel
    bool associatedAlpha = false;
    int subH = 1;  // YCbCr subsampling of the stored data
    int subV = 1;
    bool tiled = false;
    int tileW = 0;  // tile size, or the image width and the rows per strip
    int tileH = 0;
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> counts;
};

inline bool isJpeg(int compression) { return compression == 6 || compression == 7; }
inline bool isCcitt(int compression) { return compression >= 2 && compression <= 4; }

// The page of a directory, checked against what the decoder supports and the pixel limit.
Page readPage(const Fields& f, int width, int height, bool big, int64_t maxPixels);

// ---------------------------------------------------------------------------------------------
// Strips and tiles (tiff_layout.cpp)

// How a page is cut into strips or tiles. A column is a pixel, or for subsampled YCbCr a block
// of subH x subV pixels; plane rows and columns count those.
struct Grid {
    int planes = 1;          // separate sample planes (PlanarConfiguration 2), else 1
    int samplesInPlane = 1;  // samples of one column in one plane
    bool blocks = false;     // subsampled YCbCr
    size_t planeCols = 0;
    size_t planeRows = 0;
    size_t segCols = 0;    // columns of one strip or tile
    size_t segRows = 0;    // rows of one strip or tile
    size_t segStride = 0;  // bytes of one row of a strip or tile
    size_t across = 1;     // strips or tiles across and down the page
    size_t down = 1;
    bool predict = false;  // rows to undo a predictor on
};

Grid gridOf(const Page& p);

// One decompressed strip or tile of one sample plane. The bytes are the file's own where no
// decoding is needed; rows the data does not reach read as zeros.
struct Segment {
    std::vector<uint8_t> owned;
    std::span<const uint8_t> data;
};

// Whether any strip or tile has a byte inside the file.
bool hasPixelData(const Page& p, const Fields& f, std::span<const uint8_t> bytes);

// The decompressed bytes of strip or tile `index`, at most `expected` bytes.
Segment segmentData(const Page& p, const Fields& f, std::span<const uint8_t> bytes, size_t index, size_t expected,
                    int segCols, int segRows);

// Reverses the horizontal differencing of one row of `cols` pixels with `samples` samples each.
void undoPredictor(const Page& p, uint8_t* row, size_t cols, int samples);

// ---------------------------------------------------------------------------------------------
// Conversion to our image (tiff_convert.cpp)

// YCbCr to RGB parameters of a page (TIFF 6.0 section 21).
struct YCbCrParams {
    double lr = 0.299, lg = 0.587, lb = 0.114;
    double ref[6] = {0, 255, 128, 255, 128, 255};
};

// One row of a strip or tile (for subsampled YCbCr a row of blocks): `cols` columns that go to
// column `col0` of plane row `planeRow`; `planes` holds the row of each sample plane.
struct SegmentRow {
    const std::vector<const uint8_t*>& planes;
    size_t col0;
    size_t planeRow;
    size_t cols;
};

using RowConverter = void (*)(const Page& p, const YCbCrParams& ycc, ImageData& d, const SegmentRow& row);

// The empty page in its output layout (photometric interpretation, sample format, alpha,
// palette) and the converter of its photometric interpretation, chosen once.
struct PageOutput {
    Image image;
    RowConverter convertRow = nullptr;
    YCbCrParams ycc;
};

PageOutput preparePage(const Page& p, const Fields& f);

// What is settled once the page is whole: native byte order, white-is-zero, premultiplied alpha.
void finishPage(const Page& p, Image& image);

}  // namespace img::tiff
