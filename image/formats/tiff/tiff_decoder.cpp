/*
 * Decodes TIFF files whose image file directories are the pages. doStartDecode follows the chain
 * of directory offsets into pages_ and records each page's width and height. doDecodeFrame gives
 * one directory to a PageDecoder, which reads its Page through readPage and checks that some pixel
 * data lies inside the file. JPEG pages are then decoded stream by stream and pasted into an 8-bit
 * RGB image; every other page is decompressed strip by strip or tile by tile and converted row by
 * row. Only page 0 gets the file's EXIF. doDecode returns either the one requested frame or every
 * page, with the later pages added as frames of the first.
 */
#include "image/formats/tiff/tiff_decoder.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "image/exif/exif.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/tiff/tiff_internal.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

using namespace tiff;

// Decodes one directory. It holds references to the directory and the file bytes, so both must
// outlive it, and f_ reads through the same directory. decode() must run first because it fills
// p_, which the private steps read.
class PageDecoder {
public:
    PageDecoder(std::span<const uint8_t> bytes, bool big, const Directory& dir, int64_t maxPixels)
        : bytes_(bytes), big_(big), dir_(dir), f_(bytes, big, dir), maxPixels_(maxPixels) {}

    std::optional<Image> decode();

private:
    Image decodeSegments();
    std::optional<Image> decodeJpeg();
    void attachMetadata(Image& image) const;

    std::span<const uint8_t> bytes_;
    bool big_;
    const Directory& dir_;
    Fields f_;
    int64_t maxPixels_;
    // Default until decode() fills it through readPage.
    Page p_;
};

std::optional<Image> PageDecoder::decode() {
    // Page holds ints, so sizes above INT32_MAX are capped before readPage checks them against
    // maxPixels.
    p_ = readPage(f_, static_cast<int>(std::min<uint64_t>(dir_.width, INT32_MAX)),
                  static_cast<int>(std::min<uint64_t>(dir_.height, INT32_MAX)), big_, maxPixels_);
    // Runs before any image is allocated. A page whose every strip or tile lies outside the file,
    // or has a zero byte count, fails as truncated rather than decoding as a blank page.
    if (!hasPixelData(p_, f_, bytes_)) throw ImageException(tiffmsg::kTruncated);
    // The JPEG path builds its own image and attaches the metadata itself.
    if (isJpeg(p_.compression)) return decodeJpeg();
    Image image = decodeSegments();
    attachMetadata(image);
    return image;
}

// Each strip or tile goes straight into the page: the page plus one segment per plane is all the
// memory a page needs.
Image PageDecoder::decodeSegments() {
    // One Segment, row pointer and row buffer per plane. The buffers are reused for every row, so
    // each plane needs at most one row of extra memory.
    const Page& p = p_;
    const Grid g = gridOf(p);
    PageOutput out = preparePage(p, f_);
    ImageData& d = *out.image.data();
    std::vector<Segment> segments(static_cast<size_t>(g.planes));
    std::vector<const uint8_t*> rows(static_cast<size_t>(g.planes));
    std::vector<std::vector<uint8_t>> rowCopies(static_cast<size_t>(g.planes));
    // Segments are numbered row-major over the grid. With across 3, seg 4 starts at column
    // 1*segCols and row 1*segRows.
    for (size_t seg = 0; seg < g.across * g.down; ++seg) {
        const size_t col0 = (seg % g.across) * g.segCols;
        const size_t row0 = (seg / g.across) * g.segRows;
        // Strips end at the image; tiles are always whole.
        const size_t segmentRows = p.tiled ? g.segRows : std::min(g.segRows, g.planeRows - row0);
        for (size_t plane = 0; plane < segments.size(); ++plane)
            segments[plane] = segmentData(p, f_, bytes_, plane * g.across * g.down + seg, segmentRows * g.segStride,
                                          static_cast<int>(g.segCols * p.subH), static_cast<int>(segmentRows * p.subV));
        // These clip tiles that overhang the right or bottom edge. With planeCols 100, segCols 64
        // and col0 64, only 36 columns are copied.
        const size_t copyRows = std::min(segmentRows, g.planeRows - row0);
        const size_t copyCols = std::min(g.segCols, g.planeCols - col0);
        for (size_t r = 0; r < copyRows; ++r) {
            for (size_t plane = 0; plane < segments.size(); ++plane) {
                const std::span<const uint8_t> data = segments[plane].data;
                const size_t begin = r * g.segStride;
                // With no predictor and a whole row present, the row points straight into the
                // segment and nothing is copied.
                if (!g.predict && begin + g.segStride <= data.size()) {
                    rows[plane] = data.data() + begin;
                    continue;
                }
                // A row the data does not cover whole, or one to undo the predictor on.
                std::vector<uint8_t>& copy = rowCopies[plane];
                // Zero-filled, so bytes the segment lacks read as 0. The predictor then changes
                // only this copy, never the segment, whose bytes may be the file's own.
                copy.assign(g.segStride, 0);
                if (begin < data.size())
                    std::memcpy(copy.data(), data.data() + begin, std::min(g.segStride, data.size() - begin));
                if (g.predict) undoPredictor(p, copy.data(), g.segCols, g.samplesInPlane);
                rows[plane] = copy.data();
            }
            // Converts this row of every plane into the image at column col0 of plane row row0 +
            // r.
            out.convertRow(p, out.ycc, d, SegmentRow{rows, col0, row0 + r, copyCols});
        }
    }
    // Runs once, after every row has been written.
    finishPage(p, out.image);
    return std::move(out.image);
}

// Each strip or tile is a separate JPEG stream, decoded on its own and pasted at its position. The
// output is always 3-channel uint8 at the page size. JPEGTables, when present, are passed to every
// stream.
std::optional<Image> PageDecoder::decodeJpeg() {
    const Page& p = p_;
    JpegStreamOptions options;
    options.ignoreOrientation = true;
    if (const IfdEntry* t = f_.find(tag::jpegTables)) options.tables = f_.raw(*t);
    // Other photometric values leave colorTransform at its default.
    if (p.photometric == kYCbCr) options.colorTransform = 1;
    if (p.photometric == kRgb) options.colorTransform = 0;

    Image::Options o;
    o.format = Format::uint8;
    o.numChannels = 3;
    o.frameType = FrameType::page;
    Image image(p.width, p.height, o);
    // Copies a decoded part into the page at (x0, y0), clipped to the page's right and bottom
    // edges. A part that is not 3-channel uint8 is skipped and leaves that area as constructed.
    const auto paste = [&](const Image& part, size_t x0, size_t y0) {
        if (part.numChannels() != 3 || part.format() != Format::uint8) return;
        const size_t w = std::min<size_t>(static_cast<size_t>(part.width()), static_cast<size_t>(p.width) - x0);
        const size_t h = std::min<size_t>(static_cast<size_t>(part.height()), static_cast<size_t>(p.height) - y0);
        for (size_t y = 0; y < h; ++y)
            std::memcpy(image.data()->row(static_cast<int>(y0 + y)) + x0 * 3, part.data()->row(static_cast<int>(y)),
                        w * 3);
    };

    // Old-style JPEG (6) may point at one whole interchange stream instead of strips.
    if (p.compression == 6 && f_.has(tag::jpegInterchangeFormat)) {
        const uint64_t off = f_.value(tag::jpegInterchangeFormat, 0);
        // With no length tag the stream runs to the end of the file. It is also clipped there, and
        // an offset past the file falls through to the strip offsets.
        const uint64_t len = f_.value(tag::jpegInterchangeFormatLength, bytes_.size());
        if (off < bytes_.size()) {
            JpegDecoder jpeg;
            jpeg.maxPixels = maxPixels_;
            paste(jpeg.decodeStream(bytes_.subspan(static_cast<size_t>(off),
                                                   static_cast<size_t>(std::min<uint64_t>(len, bytes_.size() - off))),
                                    options),
                  0, 0);
            attachMetadata(image);
            return image;
        }
    }
    // Strips have across 1, so the index selects a band of tileH rows. With width 300 and tileW
    // 128, across is 3 and index 4 lands at (128, 128).
    const size_t across = p.tiled ? (static_cast<size_t>(p.width) + p.tileW - 1) / p.tileW : 1;
    for (size_t index = 0; index < p.offsets.size(); ++index) {
        const uint64_t offset = p.offsets[index];
        // Segments starting outside the file are skipped. A missing byte count makes the stream
        // run to the end of the file.
        if (offset >= bytes_.size()) continue;
        const uint64_t count = index < p.counts.size() ? p.counts[index] : bytes_.size() - offset;
        const auto src = bytes_.subspan(static_cast<size_t>(offset),
                                        static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset)));
        // A fresh decoder for each segment, with the same pixel limit.
        JpegDecoder jpeg;
        jpeg.maxPixels = maxPixels_;
        const Image part = jpeg.decodeStream(src, options);
        paste(part, (index % across) * static_cast<size_t>(p.tileW), (index / across) * static_cast<size_t>(p.tileH));
    }
    attachMetadata(image);
    return image;
}

// Only the ICC profile is attached here. raw throws ImageException when the value bytes are not
// inside the file; that is caught, and the page is kept without a profile.
void PageDecoder::attachMetadata(Image& image) const {
    if (const IfdEntry* e = f_.find(tag::iccProfile); e && e->count > 0) {
        try {
            const auto raw = f_.raw(*e);
            IccProfile icc;
            icc.data.assign(raw.begin(), raw.end());
            image.iccp = std::move(icc);
        } catch (const ImageException&) {
            // A profile outside the file is dropped; the pixels stand.
        }
    }
}

// The EXIF record of the file: the first directory's descriptive tags and its EXIF and GPS
// directories. Tags that describe the raster or carry other metadata blocks stay behind.
ExifData exifOf(std::span<const uint8_t> bytes) {
    // The whole file is read as EXIF, but only the "ifd0" directory is kept. Its sub-directories
    // are carried over unchanged.
    ExifData all = readExif(bytes);
    ExifData exif;
    const IfdDirectory* ifd0 = all.find("ifd0");
    if (!ifd0) return exif;
    // Tag numbers dropped from ifd0. They include the layout tags named in tag:: and iccProfile,
    // which attachMetadata carries separately.
    static const std::set<uint16_t> kStructural = {
        254, 255, 256, 257, 258, 259, 262, 263, 266, 273, 277, 278, 279, 280, 281, 284, 292,   293,   317,   320,  322,
        323, 324, 325, 330, 338, 339, 340, 341, 347, 513, 514, 529, 530, 531, 532, 700, 33723, 34377, 34675, 37724};
    IfdDirectory out;
    for (const auto& [t, v] : ifd0->entries())
        if (!kStructural.count(t)) out.set(t, v);
    out.sub = ifd0->sub;
    exif["ifd0"] = std::move(out);
    return exif;
}

}  // namespace

// Accepts only files that have at least 8 bytes, an "MM" or "II" byte-order mark, the number 42, a
// first directory that reads whole, and nonzero width and length. Any exception counts as invalid.
bool TiffDecoder::isValidFile(std::span<const uint8_t> bytes) {
    try {
        if (bytes.size() <= 7) return false;
        const bool big = bytes[0] == 'M' && bytes[1] == 'M';
        if (!big && !(bytes[0] == 'I' && bytes[1] == 'I')) return false;
        ByteReader r(bytes, big);
        r.skip(2);
        if (r.readUint16() != 42) return false;
        const uint32_t offset = r.readUint32();
        uint32_t next = 0;
        const auto dir = readDirectory(bytes, big, offset, next);
        if (!dir) return false;
        Fields f(bytes, big, *dir);
        return f.value(tag::imageWidth, 0) != 0 && f.value(tag::imageLength, 0) != 0;
    } catch (...) {
        return false;
    }
}

// The largest width and the largest height over all pages, plus the page count. Pages of 100x50
// and 80x200 give 100x200 and 2.
std::optional<DeclaredSize> TiffDecoder::declaredSize() const {
    if (pages_.empty()) return std::nullopt;
    DeclaredSize h{0, 0, static_cast<int64_t>(pages_.size())};
    for (const Directory& page : pages_) {
        h.width = std::max<int64_t>(h.width, page.width);
        h.height = std::max<int64_t>(h.height, page.height);
    }
    return h;
}

// pages_ is cleared first, so a rejected file leaves no stale pages.
bool TiffDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    pages_.clear();
    bytes_ = bytes;
    if (!isValidFile(bytes)) return false;
    bigEndian_ = bytes[0] == 'M';
    ByteReader r(bytes, bigEndian_);
    r.setPosition(4);
    uint32_t offset = r.readUint32();
    // Stops loops in the chain. A chain A -> B -> A ends after B.
    std::set<uint32_t> visited;
    // Directories are chained by offsets: a visited offset or one past the file ends the chain.
    while (offset != 0 && offset < bytes.size() && visited.insert(offset).second) {
        uint32_t next = 0;
        auto read = readDirectory(bytes, bigEndian_, offset, next);
        if (!read) break;  // a damaged later directory ends the pages (isValidFile read the first)
        Directory& dir = *read;
        Fields f(bytes, bigEndian_, dir);
        // Kept in 32 bits; readPage later caps them again to int.
        dir.width = static_cast<uint32_t>(std::min<uint64_t>(f.value(tag::imageWidth, 0), UINT32_MAX));
        dir.height = static_cast<uint32_t>(std::min<uint64_t>(f.value(tag::imageLength, 0), UINT32_MAX));
        pages_.push_back(std::move(dir));
        offset = next;
    }
    return !pages_.empty();
}

// An index out of range gives nullopt. EXIF goes only on page 0.
std::optional<Image> TiffDecoder::doDecodeFrame(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return std::nullopt;
    PageDecoder page(bytes_, bigEndian_, pages_[static_cast<size_t>(index)], maxPixels);
    auto image = page.decode();
    if (image && index == 0) image->setExif(exifOf(bytes_));
    return image;
}

std::optional<Image> TiffDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    if (frame) return decodeFrame(*frame);
    // Every page's size is offered to a budget built from maxPixels before any page is decoded.
    PixelBudget budget(maxPixels);
    for (const auto& page : pages_) budget.add(page.width, page.height);
    std::optional<Image> result;
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        auto page = decodeFrame(i);
        // A page with no image is skipped. The first decoded page becomes the result, and each
        // later one is added as its frame.
        if (!page) continue;
        page->frameType = FrameType::page;
        if (!result) {
            result = std::move(page);
        } else {
            result->addFrame(std::move(*page));
        }
    }
    return result;
}

}  // namespace img
