// imgtool: command-line front end over the codec library (and the batch, where it is built).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image/formats/formats.h"

int runConvert(int argc, char** argv);  // imgtool_convert.cpp

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUnsupported = 2;
constexpr int kExitUsage = 64;

int usage() {
    std::fprintf(stderr,
                 "usage: imgtool info FILE\n"
                 "       imgtool decode FILE OUT.pam\n"
                 "       imgtool encode webp|png|jpg[:Q] IN OUT\n"
                 "       imgtool convert [--mode toWebp|fromWebp] [--format png|jpg] [--quality N] [--jobs N]\n"
                 "                       [--skip-larger] [--keep-dates] [--memory-budget MIB] FILE...\n");
    return kExitUsage;
}

bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

std::string jsonString(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            o += buf;
        } else {
            o += static_cast<char>(c);
        }
    }
    return o + "\"";
}

// Reads and decodes; prints the reason and sets the exit code when there is no image.
std::optional<img::Image> load(const std::string& path, int& exitCode, std::string* formatName = nullptr) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        exitCode = kExitFailure;
        return std::nullopt;
    }
    if (formatName) *formatName = img::detectFormatName(bytes);
    try {
        auto image = img::decodeImage(bytes);
        if (!image) {
            std::fprintf(stderr, "%s: unsupported image\n", path.c_str());
            exitCode = kExitUnsupported;
        }
        return image;
    } catch (const img::ImageException& e) {
        std::fprintf(stderr, "%s\n", e.toString().c_str());
        exitCode = kExitFailure;
        return std::nullopt;
    }
}

int cmdInfo(const std::string& path) {
    int rc = kExitOk;
    std::string format;
    auto image = load(path, rc, &format);
    if (!image) return rc;
    std::ostringstream o;
    o << "{\"format\":" << jsonString(format) << ",\"width\":" << image->width() << ",\"height\":" << image->height()
      << ",\"frames\":" << image->numFrames() << ",\"channels\":" << image->numChannels()
      << ",\"sampleFormat\":" << jsonString(img::formatName(image->format()))
      << ",\"palette\":" << (image->hasPalette() ? "true" : "false")
      << ",\"icc\":" << (image->iccp ? "true" : "false")
      << ",\"exif\":" << (image->exif().isEmpty() ? "false" : "true") << "}";
    std::printf("%s\n", o.str().c_str());
    return kExitOk;
}

int cmdDecode(const std::string& in, const std::string& out) {
    int rc = kExitOk;
    auto image = load(in, rc);
    if (!image) return rc;
    std::string pam;
    for (int i = 0; i < image->numFrames(); ++i) {
        const img::Image& frame = image->frame(i);
        const img::Image rgba = frame.convert(img::Format::uint8, 4);
        pam += "P7\nWIDTH " + std::to_string(rgba.width()) + "\nHEIGHT " + std::to_string(rgba.height()) +
               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        if (rgba.hasData()) pam.append(reinterpret_cast<const char*>(rgba.bytes()), rgba.data()->byteSize());
    }
    if (!writeFile(out, std::span(reinterpret_cast<const uint8_t*>(pam.data()), pam.size()))) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

int cmdEncode(const std::string& kind, const std::string& in, const std::string& out) {
    std::string codec = kind;
    int quality = 90;
    if (const auto colon = kind.find(':'); colon != std::string::npos) {
        codec = kind.substr(0, colon);
        try {
            quality = std::stoi(kind.substr(colon + 1));
        } catch (...) {
            return usage();
        }
    }
    if (codec != "webp" && codec != "png" && codec != "jpg") return usage();
    int rc = kExitOk;
    auto image = load(in, rc);
    if (!image) return rc;
    try {
        std::vector<uint8_t> bytes = codec == "webp" ? img::encodeWebP(*image)
                                     : codec == "png" ? img::encodePng(*image)
                                                      : img::encodeJpg(*image, quality);
        if (!writeFile(out, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", out.c_str());
            return kExitFailure;
        }
    } catch (const img::ImageException& e) {
        std::fprintf(stderr, "%s\n", e.toString().c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "info" && argc == 3) return cmdInfo(argv[2]);
    if (cmd == "decode" && argc == 4) return cmdDecode(argv[2], argv[3]);
    if (cmd == "encode" && argc == 5) return cmdEncode(argv[2], argv[3], argv[4]);
    if (cmd == "convert") return runConvert(argc - 2, argv + 2);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage();
        return kExitOk;
    }
    return usage();
}
