// OpenEXR block decompressors. A block is `width` x `lines` samples of every channel; its
// uncompressed layout is line after line, within a line the channels in header order, each a run
// of `width` little-endian samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace img::exr {

enum class PixelType : int { uint32 = 0, half = 1, float32 = 2 };

struct Channel {
    std::string name;
    PixelType type = PixelType::half;
    int bytes() const { return type == PixelType::half ? 2 : 4; }
};

enum Compression : int { none = 0, rle = 1, zips = 2, zip = 3, piz = 4, pxr24 = 5, b44 = 6, b44a = 7 };

// Scan lines per chunk in scan-line parts; 0 for compressions we do not read.
int linesPerBlock(int compression);

// Bytes of one uncompressed block.
size_t blockSize(std::span<const Channel> channels, int64_t width, int64_t lines);

// Unpacks one chunk's data into `out` (blockSize bytes). Data at least as long as the block is
// stored raw, as writers do when compression would not shrink it. Short data throws
// ImageException("Truncated EXR data"); damaged data throws std::runtime_error.
void uncompressBlock(int compression, std::span<const uint8_t> packed, std::span<const Channel> channels, int width,
                     int lines, std::span<uint8_t> out);

// Stages exposed for tests.
// Run-length bytes: a negative count n is followed by -n literal bytes, a count n >= 0 by one byte
// repeated n + 1 times. Fails when the output would pass `out`.
void rleUnpack(std::span<const uint8_t> in, std::span<uint8_t> out);
// Undoes the byte predictor and the even/odd split that RLE and ZIP apply before packing.
void unpredictAndInterleave(std::span<uint8_t> data);
// PIZ: Huffman-coded wavelet coefficients mapped through a 16-bit value bitmap.
void pizUncompress(std::span<const uint8_t> packed, std::span<const Channel> channels, int width, int lines,
                   std::span<uint8_t> out);
// The PIZ Huffman stage alone: decodes exactly `out.size()` 16-bit values.
void pizHuffmanDecode(std::span<const uint8_t> in, std::span<uint16_t> out);

}  // namespace img::exr
