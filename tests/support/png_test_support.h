// Helpers for the PNG, GIF and BMP tests: hand-built PNG chunks, chunk listing of encoder output,
// and the black-box oracles (Pillow, ImageMagick) that read our files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/core/image.h"

namespace png_test {

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> chunk(const std::string& type, std::span<const uint8_t> data);
std::vector<uint8_t> ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0);
// Signature followed by the given encoded chunks.
std::vector<uint8_t> png(const std::vector<std::vector<uint8_t>>& chunks);
std::vector<uint8_t> be32(uint32_t v);
std::vector<Chunk> parseChunks(std::span<const uint8_t> file);
std::vector<uint8_t> inflateAll(std::span<const uint8_t> zlibStream);

// 8-bit RGBA of a frame as the corpus oracle (Pillow) gives it: like rgba8Bytes, except that
// 16-bit single-channel grey is rounded (v * 255 + 32767) / 65535.
std::vector<uint8_t> oracleRgba8(const img::Image& frame);

struct OracleFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // 8 bits per sample, or 16 (native order) for magickRgba16
};
// Every frame as Pillow composes it, converted to RGBA. Absent when Pillow is missing or fails.
std::optional<std::vector<OracleFrame>> pillowFrames(const std::filesystem::path& file);
// The same for several files in one Python run.
std::vector<std::optional<std::vector<OracleFrame>>> pillowFrames(const std::vector<std::filesystem::path>& files);
// First frame through ImageMagick at 16 bits per sample (2 bytes each, native order).
std::optional<OracleFrame> magickRgba16(const std::filesystem::path& file);
bool pillowAvailable();
bool magickAvailable();

// An RGB gradient (red = x, green = y, blue = x + y, all mod 256) encoded as PNG.
std::vector<uint8_t> gradientPng(int width, int height);
// A PNG whose header declares `width` x `height` (CRC made good), its data that of a small image:
// for size limits checked before any pixel is decoded.
std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height);

// 16-bit RGBA of a frame (the model's uint8 -> uint16 rule for low depths).
std::vector<uint16_t> rgba16(const img::Image& frame);

}  // namespace png_test
