// imgtool: command-line front end over the codec library (and the batch, where it is built).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <algorithm>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/native/text.h"
#include "image/formats/formats.h"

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

// A regular file is read into a buffer sized once from its length, so a large input is held
// once, not in a doubling buffer; anything else that can be read (a pipe, say) is read to its end.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    const std::filesystem::path native = orvane::native::pathFromUtf8(path);
    std::error_code error;
    const auto status = std::filesystem::status(native, error);
    if (error || std::filesystem::is_directory(status)) return false;
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    try {
        if (std::filesystem::is_regular_file(status)) {
            const auto size = std::filesystem::file_size(native, error);
            if (error) return false;
            out.resize(static_cast<size_t>(size));
            in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
            return static_cast<size_t>(in.gcount()) == out.size();
        }
        out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !in.bad();
    } catch (const std::ios_base::failure&) {
        return false;
    }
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

// One frame as a PAM image of 8-bit RGBA, written row by row: the samples are converted exactly
// as Image::convert(uint8, 4) converts them, one row at a time instead of a whole copy.
bool writePamFrame(std::FILE* out, const img::Image& frame) {
    const int w = frame.width();
    const int h = frame.height();
    const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    if (std::fwrite(header.data(), 1, header.size(), out) != header.size()) return false;
    if (!frame.hasData()) return true;
    const img::ImageData& src = *frame.data();
    const size_t rowBytes = static_cast<size_t>(w) * 4;
    if (src.format() == img::Format::uint8 && src.numChannels() == 4 && !src.hasPalette()) {
        for (int y = 0; y < h; ++y)
            if (std::fwrite(src.row(y), 1, rowBytes, out) != rowBytes) return false;
        return true;
    }
    img::ImageData row(w, 1, img::Format::uint8, 4);
    const bool fast8 = src.format() == img::Format::uint8 && !src.hasPalette();
    img::Pixel pixel(const_cast<img::ImageData*>(&src), 0, 0);  // read only
    double px[4];
    for (int y = 0; y < h; ++y) {
        uint8_t* d = row.row(0);
        for (int x = 0; x < w; ++x) {
            pixel.setPosition(x, y);
            img::convertPixel(pixel, img::Format::uint8, 4, px);
            if (fast8) {
                for (int c = 0; c < 4; ++c)
                    d[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(static_cast<int>(px[c]));
            } else {
                for (int c = 0; c < 4; ++c) row.setSample(x, 0, c, px[c]);
            }
        }
        if (std::fwrite(d, 1, rowBytes, out) != rowBytes) return false;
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
    int rc = kExitOk;
    auto image = load(in, rc);
    if (!image) return rc;
    try {
        std::vector<uint8_t> bytes = codec == "webp" ? img::encodeWebP(*image, img::WebPEncodeOptions{threads})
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
