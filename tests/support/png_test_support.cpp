#include "png_test_support.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "image/formats/formats.h"
#include "test_support.h"

namespace png_test {

namespace {
using testing_support::kPython;
const char* kConvert = testing_support::kImageMagick;
}  // namespace

std::vector<uint8_t> be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

std::vector<uint8_t> chunk(const std::string& type, std::span<const uint8_t> data) {
    std::vector<uint8_t> out = be32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    // crc32 with a null buffer returns its initial value, not the running CRC.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    const auto c = be32(static_cast<uint32_t>(crc));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::vector<uint8_t> ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace) {
    std::vector<uint8_t> d = be32(width);
    const auto h = be32(height);
    d.insert(d.end(), h.begin(), h.end());
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return chunk("IHDR", d);
}

std::vector<uint8_t> png(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

std::vector<Chunk> parseChunks(std::span<const uint8_t> file) {
    std::vector<Chunk> out;
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const uint32_t len =
            uint32_t(file[pos]) << 24 | uint32_t(file[pos + 1]) << 16 | uint32_t(file[pos + 2]) << 8 | file[pos + 3];
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(file.data() + pos + 4), 4);
        if (pos + 12 + len > file.size()) throw std::runtime_error("chunk past the end");
        c.data.assign(file.begin() + pos + 8, file.begin() + pos + 8 + len);
        uLong crc = crc32(0, file.data() + pos + 4, 4 + len);
        const uint8_t* cp = file.data() + pos + 8 + len;
        if (crc != (uint32_t(cp[0]) << 24 | uint32_t(cp[1]) << 16 | uint32_t(cp[2]) << 8 | cp[3]))
            throw std::runtime_error("bad CRC in " + c.type);
        out.push_back(std::move(c));
        pos += 12 + len;
    }
    return out;
}

std::vector<uint8_t> inflateAll(std::span<const uint8_t> zlibStream) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    inflateInit(&zs);
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    zs.next_in = const_cast<Bytef*>(zlibStream.data());
    zs.avail_in = static_cast<uInt>(zlibStream.size());
    int ret = Z_OK;
    while (ret == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        ret = inflate(&zs, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
    }
    inflateEnd(&zs);
    if (ret != Z_STREAM_END) throw std::runtime_error("zlib stream not complete");
    return out;
}

std::vector<uint8_t> oracleRgba8(const img::Image& frame) {
    if (frame.hasData() && !frame.hasPalette() && frame.format() == img::Format::uint16 && frame.numChannels() == 1) {
        const size_t n = static_cast<size_t>(frame.width()) * frame.height();
        std::vector<uint8_t> out(n * 4);
        const uint8_t* p = frame.bytes();
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, p + 2 * i, 2);
            const uint8_t g = static_cast<uint8_t>((uint32_t(v) * 255 + 32767) / 65535);
            out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = g;
            out[i * 4 + 3] = 255;
        }
        return out;
    }
    return testing_support::rgba8Bytes(frame);
}

bool pillowAvailable() { return testing_support::pillowAvailable(); }
bool magickAvailable() { return testing_support::toolAvailable(kConvert); }

std::vector<std::optional<std::vector<OracleFrame>>> pillowFrames(const std::vector<std::filesystem::path>& files) {
    // One interpreter for all files: starting Python costs far more than reading a small PNG.
    const std::string script =
        "import sys\n"
        "from PIL import Image, ImageSequence\n"
        "out = sys.stdout.buffer\n"
        "for name in sys.argv[1:]:\n"
        "    try:\n"
        "        im = Image.open(name)\n"
        "        frames = [f.convert('RGBA') for f in ImageSequence.Iterator(im)]\n"
        "    except Exception:\n"
        "        out.write(b'-1\\n')\n"
        "        continue\n"
        "    out.write(b'%d\\n' % len(frames))\n"
        "    for f in frames:\n"
        "        out.write(b'%d %d\\n' % f.size)\n"
        "        out.write(f.tobytes())\n";
    std::vector<std::optional<std::vector<OracleFrame>>> result(files.size());
    testing_support::TempDir dir;
    const auto scriptPath = dir.path() / "frames.py";
    testing_support::writeFile(scriptPath, std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()));
    std::string command = std::string(kPython) + " '" + scriptPath.string() + "'";
    for (const auto& f : files) command += " '" + f.string() + "'";
    std::vector<uint8_t> output;
    if (testing_support::runCommand(command + " 2>/dev/null", &output) != 0) return result;
    size_t pos = 0;
    auto line = [&](std::string& text) {
        size_t nl = pos;
        while (nl < output.size() && output[nl] != '\n') ++nl;
        if (nl >= output.size()) return false;
        text.assign(output.begin() + pos, output.begin() + nl);
        pos = nl + 1;
        return true;
    };
    for (auto& entry : result) {
        std::string text;
        if (!line(text)) break;
        const int count = std::atoi(text.c_str());
        if (count < 0) continue;
        std::vector<OracleFrame> frames;
        for (int i = 0; i < count; ++i) {
            OracleFrame f;
            if (!line(text) || std::sscanf(text.c_str(), "%d %d", &f.width, &f.height) != 2) return result;
            const size_t n = static_cast<size_t>(f.width) * f.height * 4;
            if (pos + n > output.size()) return result;
            f.rgba.assign(output.begin() + pos, output.begin() + pos + n);
            pos += n;
            frames.push_back(std::move(f));
        }
        entry = std::move(frames);
    }
    return result;
}

std::optional<std::vector<OracleFrame>> pillowFrames(const std::filesystem::path& file) {
    return pillowFrames(std::vector<std::filesystem::path>{file})[0];
}

std::optional<OracleFrame> magickRgba16(const std::filesystem::path& file) {
    std::vector<uint8_t> output;
    if (testing_support::runCommand(
            std::string(kConvert) + " '" + file.string() +
                "[0]' -format '%w %h\\n' -write info:- -depth 16 -endian MSB rgba:- 2>/dev/null",
            &output) != 0)
        return std::nullopt;
    size_t nl = 0;
    while (nl < output.size() && output[nl] != '\n') ++nl;
    OracleFrame f;
    if (nl >= output.size() ||
        std::sscanf(std::string(output.begin(), output.begin() + nl).c_str(), "%d %d", &f.width, &f.height) != 2)
        return std::nullopt;
    const size_t n = static_cast<size_t>(f.width) * f.height * 4;
    if (output.size() < nl + 1 + n * 2) return std::nullopt;
    f.rgba.resize(n * 2);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = static_cast<uint16_t>(output[nl + 1 + 2 * i] << 8 | output[nl + 2 + 2 * i]);
        std::memcpy(&f.rgba[2 * i], &v, 2);
    }
    return f;
}

std::vector<uint16_t> rgba16(const img::Image& frame) {
    img::Image single = img::Image::from(frame, true);
    const img::Image c = single.hasPalette() ? single.convert(single.palette()->format()) : single;
    const img::Image rgba = c.convert(img::Format::uint16, 4);
    std::vector<uint16_t> out(static_cast<size_t>(rgba.width()) * rgba.height() * 4);
    std::memcpy(out.data(), rgba.bytes(), out.size() * 2);
    return out;
}

std::vector<uint8_t> gradientPng(int width, int height) {
    img::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.data()->row(y) + size_t(x) * 3;
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
        }
    return img::encodePng(image);
}

std::vector<uint8_t> pngDeclaring(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = gradientPng(8, 8);
    for (int i = 0; i < 4; ++i) {
        png[16 + size_t(i)] = uint8_t(width >> (24 - 8 * i));
        png[20 + size_t(i)] = uint8_t(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

}  // namespace png_test
