/*
 * Decodes Windows icon files. doStartDecode must run first: it checks the header, keeps the input
 * span and reads each 16-byte directory record into entries_. doDecodeFrame slices an entry out of
 * that span and sends PNG streams to PngDecoder and everything else to decodeBitmap. decodeBitmap
 * wraps the entry in a synthetic BMP file for BmpDecoder, then applies the AND mask to alpha.
 */
#include "image/formats/ico/ico_decoder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "image/formats/bmp/bmp_decoder.h"
#include "image/formats/ico/ico_messages.h"
#include "image/formats/png/png_decoder.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kBmpFileHeaderSize = 14;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPng(std::span<const uint8_t> data) {
    return data.size() >= sizeof(kPngSignature) &&
           std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
}

void putLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Needs a zero reserved field, a type of 0 or 1 and a directory that fits: three entries need 6 +
// 3 × 16 = 54 bytes. A count of zero passes and yields a decoder with no frames.
bool IcoDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderSize) return false;
    if (loadLe16(bytes.data()) != 0) return false;
    const uint32_t type = loadLe16(bytes.data() + 2);
    if (type != 0 && type != 1) return false;
    return kHeaderSize + size_t{loadLe16(bytes.data() + 4)} * kEntrySize <= bytes.size();
}

bool IcoDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    entries_.clear();
    if (!isValidFile(bytes)) return false;
    const size_t count = loadLe16(bytes.data() + 4);
    entries_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = kHeaderSize + i * kEntrySize;
        Entry e;
        e.width = bytes[at] == 0 ? 256 : bytes[at];
        e.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        e.bitCount = static_cast<int>(loadLe16(bytes.data() + at + 6));
        e.size = loadLe32(bytes.data() + at + 8);
        e.offset = loadLe32(bytes.data() + at + 12);
        entries_.push_back(e);
    }
    return true;
}

std::optional<Image> IcoDecoder::decodeBitmap(std::span<const uint8_t> data) {
    if (data.size() < 4) throw ImageException(icomsg::kTruncatedBitmap);
    const uint32_t headerSize = loadLe32(data.data());
    if (headerSize < 12 || headerSize > 124 || headerSize > data.size())
        throw ImageException(icomsg::kInvalidBitmapHeader);

    // Where the pixel rows start: after the header, the masks of a 40-byte bitfields header and
    // the colour table.
    size_t tableBytes = 0;
    if (headerSize >= 16) {
        const int bitCount = static_cast<int>(loadLe16(data.data() + 14));
        const uint32_t compression = headerSize >= 20 ? loadLe32(data.data() + 16) : 0;
        const uint32_t colorsUsed = headerSize >= 36 ? loadLe32(data.data() + 32) : 0;
        // A 40-byte header with compression 3 or 6 is followed by 12 or 16 bytes of channel masks,
        // which come before the colour table.
        if (headerSize == 40 && (compression == 3 || compression == 6)) tableBytes += compression == 6 ? 16 : 12;
        // Paletted depths have colorsUsed entries, or 2^bitCount entries when it is 0, at 4 bytes
        // each. An 8-bit, 40-byte header with colorsUsed 0 gives 1024 bytes and a pixel offset of
        // 14 + 40 + 1024 = 1078.
        if (bitCount >= 1 && bitCount <= 8) tableBytes += size_t{colorsUsed != 0 ? colorsUsed : (1u << bitCount)} * 4;
    } else {
        const int bitCount = static_cast<int>(loadLe16(data.data() + 10));
        if (bitCount >= 1 && bitCount <= 8) tableBytes = (size_t{1} << bitCount) * 3;
    }
    const uint64_t pixelOffset = uint64_t{kBmpFileHeaderSize} + headerSize + tableBytes;
    if (pixelOffset > kBmpFileHeaderSize + data.size()) throw ImageException(icomsg::kTruncatedBitmap);

    // The zero-filled vector leaves the reserved bytes 6..9 at 0. Only the signature, the total
    // size and the pixel offset are written before the entry is copied in behind them.
    std::vector<uint8_t> file(kBmpFileHeaderSize + data.size());
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file, 2, static_cast<uint32_t>(file.size()));
    putLe32(file, 10, static_cast<uint32_t>(pixelOffset));
    std::copy(data.begin(), data.end(), file.begin() + kBmpFileHeaderSize);

    BmpDecoder bmp(true);
    bmp.maxPixels = maxPixels;
    if (!bmp.startDecode(file)) return std::nullopt;
    auto image = bmp.decodeFrame(0);
    if (!image) return std::nullopt;

    // Below 32 bits per pixel the AND mask carries the transparency: a set bit is a transparent
    // pixel. Its rows run in the same order as the colour rows.
    const BmpDecoder::Info& info = bmp.info();
    if (info.bitCount < 32) {
        const int64_t width = image->width();
        const int64_t height = image->height();
        // The mask starts rowStride × height bytes past the pixel offset, and its 1-bit rows are
        // padded to whole 32-bit words: width 16 gives a 4-byte stride, width 48 an 8-byte one.
        const uint64_t maskStart = uint64_t{info.pixelOffset} + uint64_t(info.rowStride()) * uint64_t(height);
        const uint64_t maskStride = uint64_t((width + 31) / 32) * 4;
        // A mask cut short leaves the remaining pixels opaque rather than failing the icon.
        const bool topDown = info.height < 0;
        for (int64_t y = 0; y < height; ++y) {
            // With a non-negative height the rows are stored bottom-up, so for height 32 image row
            // 0 reads mask row 31.
            const uint64_t fileRow = static_cast<uint64_t>(topDown ? y : height - 1 - y);
            const uint64_t rowStart = maskStart + fileRow * maskStride;
            if (rowStart + maskStride > file.size()) continue;
            const uint8_t* mask = file.data() + rowStart;
            uint8_t* row = image->data()->row(static_cast<int>(y));
            // Bits run most significant first: x = 10 tests byte 1, bit 0x20. A set bit zeroes the
            // fourth byte of that 4-byte pixel.
            for (int64_t x = 0; x < width; ++x)
                if (mask[x >> 3] & (0x80 >> (x & 7))) row[x * 4 + 3] = 0;
        }
    }
    return image;
}

std::optional<Image> IcoDecoder::doDecodeFrame(int index) {
    if (index < 0 || index >= numFrames()) return std::nullopt;
    const Entry& e = entries_[static_cast<size_t>(index)];
    // Summing in 64 bits keeps offset + size from wrapping around. A bad entry throws, while an
    // index outside the directory only returns no image.
    if (uint64_t{e.offset} + e.size > bytes_.size() || e.size == 0)
        throw ImageException(icomsg::kEntry + std::to_string(index) + icomsg::kOutsideFile);
    const auto data = bytes_.subspan(e.offset, e.size);
    std::optional<Image> image;
    // The decoder is chosen by the PNG signature at the entry's start, not by the directory's
    // bitCount.
    if (isPng(data)) {
        PngDecoder png;
        png.maxPixels = maxPixels;
        image = png.decode(data, 0);
    } else {
        image = decodeBitmap(data);
    }
    if (image && image->hasPalette()) *image = image->convert();
    return image;
}

std::optional<Image> IcoDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    if (frame) return decodeFrame(*frame);
    // Entries that yield no image are skipped and add nothing to the budget.
    PixelBudget budget(maxPixels);
    std::vector<Image> images;
    for (int i = 0; i < numFrames(); ++i) {
        auto entry = decodeFrame(i);
        if (!entry) continue;
        budget.add(entry->width(), entry->height());
        entry->frameType = FrameType::sequence;
        images.push_back(std::move(*entry));
    }
    if (images.empty()) return std::nullopt;
    // The largest entry leads (the first of equals), the others follow in file order: icon
    // files often list the smallest size first, and a multi-frame image whose later frames
    // outgrow the first cannot be written as an animation.
    size_t largest = 0;
    // Areas of 256, 1024 and 1024 make index 1 the lead, followed by entries 0 and 2.
    for (size_t i = 1; i < images.size(); ++i)
        if (int64_t(images[i].width()) * images[i].height() >
            int64_t(images[largest].width()) * images[largest].height())
            largest = i;
    std::optional<Image> result = std::move(images[largest]);
    for (size_t i = 0; i < images.size(); ++i)
        if (i != largest) result->addFrame(std::move(images[i]));
    return result;
}

}  // namespace img
