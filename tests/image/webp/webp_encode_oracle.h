// Black-box decoding of our WebP output with dwebp / webpmux, and the 8-bit pixels the encoder
// is expected to preserve.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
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

#include "image/core/image.h"

namespace img::webp_test {

struct Rgba8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

inline bool haveTool(const char* path) { return access(path, X_OK) == 0; }
inline bool haveOracle() { return haveTool("/usr/bin/dwebp") && haveTool("/usr/bin/webpmux"); }

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("pelloran-webpenc-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// P7 RGB_ALPHA as dwebp -pam writes it.
inline std::optional<Rgba8> parsePam(const std::vector<uint8_t>& pam) {
    const std::string text(pam.begin(), pam.end());
    const size_t end = text.find("ENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos) return std::nullopt;
    std::istringstream header(text.substr(3, end - 3));
    Rgba8 out;
    int depth = 0, maxval = 0;
    std::string key;
    while (header >> key) {
        if (key == "WIDTH") header >> out.width;
        else if (key == "HEIGHT") header >> out.height;
        else if (key == "DEPTH") header >> depth;
        else if (key == "MAXVAL") header >> maxval;
        else if (key == "TUPLTYPE") header >> key;
    }
    if (depth != 4 || maxval != 255) return std::nullopt;
    out.rgba.assign(pam.begin() + static_cast<std::ptrdiff_t>(end + 7), pam.end());
    if (out.rgba.size() != static_cast<size_t>(out.width) * out.height * 4) return std::nullopt;
    return out;
}

// Decodes a still file, or frame `frame` (0-based) of an animation, with dwebp.
inline std::optional<Rgba8> oracleDecode(const std::vector<uint8_t>& webp, int frame = -1) {
    TempDir dir;
    const std::string in = dir.file("in.webp"), one = dir.file("frame.webp"), out = dir.file("out.pam");
    writeBytes(in, webp);
    std::string source = in;
    if (frame >= 0) {
        const std::string cmd = "/usr/bin/webpmux -get frame " + std::to_string(frame + 1) + " '" + in + "' -o '" +
                                one + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return std::nullopt;
        source = one;
    }
    const std::string cmd = "/usr/bin/dwebp -pam '" + source + "' -o '" + out + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return parsePam(readBytes(out));
}

// The encoder's 8-bit view of a frame, computed independently of it: maximum 255 truncates,
// anything else is scaled by 255 / maximum and rounded half away from zero; one channel is grey.
inline uint8_t expectedByte(double v, double max) {
    if (max == 255) return static_cast<uint8_t>(std::clamp(std::trunc(std::isnan(v) ? 0 : v), 0.0, 255.0));
    const double q = v * (255.0 / max);
    if (!(q > 0)) return 0;
    return static_cast<uint8_t>(std::min(255.0, std::floor(q) + (q - std::floor(q) >= 0.5)));
}

inline std::vector<uint8_t> expectedRgba(const Image& frame) {
    Image& f = const_cast<Image&>(frame);
    std::vector<uint8_t> out;
    const double max = f.maxChannelValue();
    const int channels = f.numChannels();
    Pixel p;
    for (int y = 0; y < f.height(); ++y) {
        for (int x = 0; x < f.width(); ++x) {
            f.getPixel(x, y, p);
            const uint8_t r = expectedByte(p.r(), max);
            out.push_back(r);
            out.push_back(channels == 1 ? r : expectedByte(p.g(), max));
            out.push_back(channels == 1 ? r : expectedByte(p.b(), max));
            out.push_back(channels == 2 || channels == 4 ? expectedByte(p.a(), max) : 255);
        }
    }
    return out;
}

}  // namespace img::webp_test
