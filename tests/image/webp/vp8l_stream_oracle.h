// Test helpers for the VP8L entropy coder: plane images, a bare VP8L file around one image
// stream (no transforms), and decoding through dwebp / reading pixels through ImageMagick.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"
#include "support/test_support.h"

namespace vp8l_test {

struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> red, green, blue, alpha;

    Planes() = default;
    Planes(int w, int h) : width(w), height(h), red(size()), green(size()), blue(size()), alpha(size(), 255) {}
    size_t size() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    img::PlaneView view() const { return img::checkedPlaneView(red, green, blue, alpha, width, height); }
    void set(size_t i, uint32_t argb) {
        alpha[i] = static_cast<uint8_t>(argb >> 24);
        red[i] = static_cast<uint8_t>(argb >> 16);
        green[i] = static_cast<uint8_t>(argb >> 8);
        blue[i] = static_cast<uint8_t>(argb);
    }
    std::vector<uint8_t> rgba() const {
        std::vector<uint8_t> out(size() * 4);
        for (size_t i = 0; i < size(); ++i) {
            out[4 * i] = red[i];
            out[4 * i + 1] = green[i];
            out[4 * i + 2] = blue[i];
            out[4 * i + 3] = alpha[i];
        }
        return out;
    }
};

// A complete lossless WebP file: RIFF, a VP8L chunk with its 5-byte header, no transforms,
// and the image stream as the main image.
inline std::vector<uint8_t> bareWebP(const Planes& p) {
    bool alphaUsed = false;
    for (uint8_t a : p.alpha) alphaUsed = alphaUsed || a != 255;
    img::VP8LBitWriter writer;
    writer.writeBits(0, 1);  // no transform
    img::writeImageStream(writer, p.view(), true);
    writer.flush();
    const std::vector<uint8_t> stream = writer.getBytes();

    std::vector<uint8_t> vp8l;
    vp8l.push_back(0x2f);
    const uint32_t header =
        static_cast<uint32_t>(p.width - 1) | static_cast<uint32_t>(p.height - 1) << 14 | (alphaUsed ? 1u << 28 : 0u);
    for (int k = 0; k < 4; ++k) vp8l.push_back(static_cast<uint8_t>(header >> (8 * k)));
    vp8l.insert(vp8l.end(), stream.begin(), stream.end());

    std::vector<uint8_t> file;
    auto put32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const uint32_t padded = static_cast<uint32_t>(vp8l.size() + (vp8l.size() & 1));
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    put32(4 + 8 + padded);
    file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    put32(static_cast<uint32_t>(vp8l.size()));
    file.insert(file.end(), vp8l.begin(), vp8l.end());
    if (vp8l.size() & 1) file.push_back(0);
    return file;
}

inline bool toolAvailable(const std::string& tool) { return testing_support::toolAvailable(tool); }

inline std::optional<Planes> planesFromPnm(const std::vector<uint8_t>& bytes) {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!testing_support::parsePnmAsRgba8(bytes, width, height, rgba) || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    Planes p(width, height);
    for (size_t i = 0; i < p.size(); ++i) {
        p.red[i] = rgba[4 * i];
        p.green[i] = rgba[4 * i + 1];
        p.blue[i] = rgba[4 * i + 2];
        p.alpha[i] = rgba[4 * i + 3];
    }
    return p;
}

// Decodes a WebP file with dwebp; nothing when dwebp rejects it.
inline std::optional<Planes> decodeWithDwebp(const std::vector<uint8_t>& file) {
    testing_support::TempDir dir;
    const auto in = dir.path() / "in.webp";
    testing_support::writeFile(in, file);
    std::vector<uint8_t> pam;
    if (testing_support::runCommand("dwebp -quiet -pam '" + in.string() + "' -o - 2>/dev/null", &pam) != 0) {
        return std::nullopt;
    }
    return planesFromPnm(pam);
}

// Pixels of any image file ImageMagick reads (first frame), as 8-bit RGBA.
inline std::optional<Planes> loadWithConvert(const std::string& path) {
    std::vector<uint8_t> pam;
    if (testing_support::runCommand("convert-im6.q16 '" + path + "[0]' -depth 8 -alpha on PAM:- 2>/dev/null", &pam) !=
        0) {
        return std::nullopt;
    }
    return planesFromPnm(pam);
}

}  // namespace vp8l_test
