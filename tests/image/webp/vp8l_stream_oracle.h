// Test helpers for the VP8L entropy coder: plane images, a bare VP8L file around one image
// stream (no transforms), and decoding through dwebp / reading pixels through ImageMagick.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "image/formats/webp/vp8l_bit_writer.h"
#include "image/formats/webp/vp8l_image_stream.h"

namespace vp8l_test {

struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> red, green, blue, alpha;

    Planes() = default;
    Planes(int w, int h)
        : width(w), height(h), red(size()), green(size()), blue(size()), alpha(size(), 255) {}
    size_t size() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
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
    img::writeImageStream(writer, p.red, p.green, p.blue, p.alpha, p.width, static_cast<int>(p.size()), true);
    writer.flush();
    const std::vector<uint8_t> stream = writer.getBytes();

    std::vector<uint8_t> vp8l;
    vp8l.push_back(0x2f);
    const uint32_t header = static_cast<uint32_t>(p.width - 1) | static_cast<uint32_t>(p.height - 1) << 14 |
                            (alphaUsed ? 1u << 28 : 0u);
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

inline bool toolAvailable(const char* path) { return access(path, X_OK) == 0; }

inline std::filesystem::path scratchPath(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\'' || c == ' ') c = '_';
    }
    return std::filesystem::temp_directory_path() / ("pelloran-vp8l-" + std::to_string(getpid()) + "-" + name);
}

// Reads a P7 PAM with 8-bit samples: grey, grey + alpha, RGB or RGBA.
inline std::optional<Planes> readPam(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    int width = 0, height = 0, depth = 0, maxval = 0;
    std::getline(in, line);
    if (line != "P7") return std::nullopt;
    while (std::getline(in, line) && line != "ENDHDR") {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "WIDTH") fields >> width;
        if (key == "HEIGHT") fields >> height;
        if (key == "DEPTH") fields >> depth;
        if (key == "MAXVAL") fields >> maxval;
    }
    if (width <= 0 || height <= 0 || maxval != 255 || depth < 1 || depth > 4) return std::nullopt;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Planes p(width, height);
    if (data.size() < p.size() * static_cast<size_t>(depth)) return std::nullopt;
    for (size_t i = 0; i < p.size(); ++i) {
        const uint8_t* px = &data[i * static_cast<size_t>(depth)];
        const bool grey = depth <= 2;
        p.red[i] = px[0];
        p.green[i] = grey ? px[0] : px[1];
        p.blue[i] = grey ? px[0] : px[2];
        p.alpha[i] = depth == 2 ? px[1] : depth == 4 ? px[3] : 255;
    }
    return p;
}

// Decodes a WebP file with dwebp; nothing when dwebp rejects it.
inline std::optional<Planes> decodeWithDwebp(const std::vector<uint8_t>& file, const std::string& tag) {
    const auto in = scratchPath(tag + ".webp");
    const auto out = scratchPath(tag + ".pam");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    const std::string cmd = "/usr/bin/dwebp -quiet -pam '" + in.string() + "' -o '" + out.string() + "' 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    std::optional<Planes> result;
    if (rc == 0) result = readPam(out);
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return result;
}

// Pixels of any image file ImageMagick reads (first frame), as 8-bit RGBA.
inline std::optional<Planes> loadWithConvert(const std::string& path, const std::string& tag) {
    const auto out = scratchPath(tag + "-src.pam");
    const std::string cmd = "/usr/bin/convert '" + path + "[0]' -depth 8 -alpha on 'PAM:" + out.string() + "' 2>/dev/null";
    std::optional<Planes> result;
    if (std::system(cmd.c_str()) == 0) result = readPam(out);
    std::filesystem::remove(out);
    return result;
}

}  // namespace vp8l_test
