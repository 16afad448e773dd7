// imgtool: command-line front end over the codec library (and the batch, where it is built).
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/native/text.h"
#include "huge_pages.h"
#include "image/formats/formats.h"
#include "input_file.h"

// Arguments after "convert", in UTF-8.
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
                 "       imgtool encode [--threads N] webp|png|jpg[:Q] IN OUT\n"
                 "       imgtool convert [--mode toWebp|fromWebp] [--format png|jpg] [--quality N] [--jobs N]\n"
                 "                       [--skip-larger] [--keep-dates] [--memory-budget MIB] FILE...\n");
    return kExitUsage;
}

bool writeFile(const std::string& path, std::span<const uint8_t> bytes) {
    std::ofstream out(orvane::native::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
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
    InputFile file;
    if (!file.open(path)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        exitCode = kExitFailure;
        return std::nullopt;
    }
    const std::span<const uint8_t> bytes = file.bytes();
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
      << ",\"palette\":" << (image->hasPalette() ? "true" : "false") << ",\"icc\":" << (image->iccp ? "true" : "false")
      << ",\"exif\":" << (image->exif().isEmpty() ? "false" : "true") << "}";
    std::printf("%s\n", o.str().c_str());
    return kExitOk;
}

// 8-bit RGB, grey or grey-and-alpha pixels as RGBA, exactly as Image::convert(uint8, 4) gives
// them: grey repeated, alpha 255 where there is none.
void expandRow(const uint8_t* s, int channels, int w, uint8_t* d) {
    switch (channels) {
        case 1:
            for (int x = 0; x < w; ++x, d += 4) d[0] = d[1] = d[2] = s[x], d[3] = 255;
            break;
        case 2:
            for (int x = 0; x < w; ++x, d += 4, s += 2) d[0] = d[1] = d[2] = s[0], d[3] = s[1];
            break;
        default: {
            int x = 0;
            if constexpr (std::endian::native == std::endian::little) {
                // Four bytes at a time, the fourth (the next pixel's red) replaced by alpha.
                for (; x + 1 < w; ++x, d += 4, s += 3) {
                    uint32_t v;
                    std::memcpy(&v, s, 4);
                    v |= 0xFF000000u;
                    std::memcpy(d, &v, 4);
                }
            }
            for (; x < w; ++x, d += 4, s += 3) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
            break;
        }
    }
}

// One frame as a PAM image of 8-bit RGBA. Rows are composed in a small buffer and leave it in
// few large writes; 8-bit RGBA rows in one piece leave straight from the image.
bool writePamFrame(std::FILE* out, const img::Image& frame) {
    const int w = frame.width();
    const int h = frame.height();
    const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    if (!frame.hasData() || w <= 0 || h <= 0) return true;
    const img::ImageData& src = *frame.data();
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    const bool bytes8 = src.format() == img::Format::uint8 && !src.hasPalette();
    const int channels = src.numChannels();
    if (bytes8 && channels == 4) {
        if (src.rowStride() == rowBytes) {
            const size_t size = rowBytes * static_cast<size_t>(h);
            return std::fwrite(src.row(0), 1, size, out) == size;
        }
        for (int y = 0; y < h; ++y)
            if (std::fwrite(src.row(y), 1, rowBytes, out) != rowBytes) return false;
        return true;
    }

    // A quarter of a megabyte stays in the processor's cache between composing and writing.
    const size_t rowsPerChunk = std::max<size_t>(1, (size_t{1} << 18) / rowBytes);
    const auto chunk = std::make_unique_for_overwrite<uint8_t[]>(rowsPerChunk * rowBytes);
    img::Pixel pixel(const_cast<img::ImageData*>(&src), 0, 0);  // read only
    img::ImageData row(w, 1, img::Format::uint8, 4);
    double px[4];
    for (int y0 = 0; y0 < h; y0 += static_cast<int>(rowsPerChunk)) {
        const int y1 = std::min(h, y0 + static_cast<int>(rowsPerChunk));
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = chunk.get() + static_cast<size_t>(y - y0) * rowBytes;
            if (bytes8) {
                expandRow(src.row(y), channels, w, d);
                continue;
            }
            // Other sample formats and palettes, pixel by pixel with the image model's rules.
            for (int x = 0; x < w; ++x) {
                pixel.setPosition(x, y);
                img::convertPixel(pixel, img::Format::uint8, 4, px);
                for (int c = 0; c < 4; ++c) row.setSample(x, 0, c, px[c]);
            }
            std::memcpy(d, row.row(0), rowBytes);
        }
        const size_t size = static_cast<size_t>(y1 - y0) * rowBytes;
        if (std::fwrite(chunk.get(), 1, size, out) != size) return false;
    }
    return true;
}

std::FILE* openForWriting(const std::string& path) {
#ifdef _WIN32
    return _wfopen(orvane::native::pathFromUtf8(path).c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

void removeFile(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(orvane::native::pathFromUtf8(path), ignored);
}

// Every frame, one after another, streamed to the file: the peak is the decoded image and one row.
int cmdDecode(const std::string& in, const std::string& out) {
    int rc = kExitOk;
    auto image = load(in, rc);
    if (!image) return rc;
    std::FILE* file = openForWriting(out);
    bool written = file != nullptr;
    if (written) {
        try {
            for (int i = 0; i < image->numFrames() && written; ++i) written = writePamFrame(file, image->frame(i));
        } catch (...) {
            std::fclose(file);
            removeFile(out);  // no half-written output
            throw;
        }
        written = std::fclose(file) == 0 && written;
        if (!written) removeFile(out);
    }
    if (!written) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

// A thread count of 1..256 written in decimal; 0 for anything else.
int parseThreads(const char* text) {
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || value > 256) return 0;
        value = value * 10 + (*p - '0');
    }
    return value <= 256 ? value : 0;
}

// `threads`: for a WebP encode; all the hardware has unless the command line says.
int cmdEncode(const std::string& kind, const std::string& in, const std::string& out, int threads) {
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
    if (codec == "webp") reuseFreedMemory();
    int rc = kExitOk;
    auto image = load(in, rc);
    if (!image) return rc;
    try {
        std::vector<uint8_t> bytes = codec == "webp"  ? img::encodeWebP(*image, img::WebPEncodeOptions{threads})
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

int run(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string cmd = argv[1];
    if (cmd == "info" && argc == 3) return cmdInfo(argv[2]);
    if (cmd == "decode" && argc == 4) return cmdDecode(argv[2], argv[3]);
    if (cmd == "encode" && argc == 5) {
        return cmdEncode(argv[2], argv[3], argv[4], std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    }
    if (cmd == "encode" && argc == 7 && std::strcmp(argv[2], "--threads") == 0) {
        const int threads = parseThreads(argv[3]);
        if (threads < 1) return usage();
        return cmdEncode(argv[4], argv[5], argv[6], threads);
    }
    if (cmd == "convert") return runConvert(argc - 2, argv + 2);
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage();
        return kExitOk;
    }
    return usage();
}

}  // namespace

// No command ends in std::terminate: running out of memory (or any other stray exception) is a
// failure with a message and exit status 1.
int main(int rawArgc, char** rawArgv) {
    try {
        // Names in any script reach the commands intact, and the output bytes are the same on
        // every system (no CR before LF on Windows).
        std::vector<std::string> arguments = orvane::native::utf8Arguments(rawArgc, rawArgv);
        std::vector<char*> pointers;
        for (std::string& a : arguments) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        orvane::native::useBinaryStandardOutput();
        return run(static_cast<int>(arguments.size()), pointers.data());
    } catch (const std::bad_alloc&) {
        std::fputs("imgtool: out of memory\n", stderr);
    } catch (const std::length_error& e) {
        std::fprintf(stderr, "imgtool: out of memory (%s)\n", e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "imgtool: %s\n", e.what());
    } catch (...) {
        std::fputs("imgtool: unexpected failure\n", stderr);
    }
    return kExitFailure;
}
