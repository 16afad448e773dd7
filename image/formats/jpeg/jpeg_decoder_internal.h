// The JPEG decoder's per-file state, shared by its stages: markers and metadata
// (jpeg_markers.cpp), the entropy-coded scans (jpeg_scan.cpp) and the colour and orientation
// output (jpeg_output.cpp). jpeg_decoder.cpp drives them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/exif/exif.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_huffman.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/util/byte_reader.h"

namespace img::jpeg {

// Raised when band mode meets a second scan: the file is decoded again keeping every coefficient.
struct RestartDecode {};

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

// Detection walk: segments skipped by their lengths until a scan follows a frame. `size` gets
// the frame's declared size.
bool hasFrameAndScan(std::span<const uint8_t> bytes, DeclaredSize* size = nullptr);

// The ICC profile carried by the APP2 segments of a file (at least one chunk).
IccProfile joinIccChunks(const std::vector<IccChunk>& chunks);

// Per-file state of one decode. A new file (or the second, full-mode pass over the same one)
// starts from a freshly constructed value assigned over the old.
class JpegData {
public:
    JpegData(std::span<const uint8_t> bytes, int64_t maxPixels, bool banding, const JpegStreamOptions* options)
        : bytes_(bytes), maxPixels_(maxPixels), bandingAllowed_(banding), options_(options) {}

    Image decode();
    bool metadataAfterBanding() const { return metadataAfterBanding_; }

private:
    // Markers and metadata (jpeg_markers.cpp).
    int nextMarker(ByteReader& r);
    void readSegments(ByteReader& r, bool tablesOnly);
    void readFrame(ByteReader& s, int code);
    void readDqt(ByteReader& s);
    void readDht(ByteReader& s);
    void readApp(int code, std::span<const uint8_t> payload);
    void readScan(ByteReader& r, ByteReader& s);

    // Entropy-coded scans (jpeg_scan.cpp).
    void prepareFrame();
    void decodeScan(std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al, ByteReader& r);
    void decodeBlock(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int ah, int al);

    // Colour and orientation output (jpeg_output.cpp).
    void prepareWriter();
    void transformRows(JpegComponent& c, int firstBlockRow, int blockRows);
    void decodeBand(int band);
    void writeRows(int y0, int y1, int bandFirstRow);

    std::span<const uint8_t> bytes_;
    int64_t maxPixels_;
    bool bandingAllowed_;
    const JpegStreamOptions* options_;

    std::optional<JpegFrame> frame_;
    int frameCount_ = 0;
    const Kernels* kernels_ = &kernels();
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

}  // namespace img::jpeg
