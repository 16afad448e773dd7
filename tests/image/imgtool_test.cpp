// imgtool as a program: its PAM output against the corpus oracle, and running out of memory as a
// failure with a message (exit 1), never an abort.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "png_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

struct PamFrames {
    int count = 0;
    std::vector<uint8_t> samples;  // every frame's RGBA8 rows, one frame after another
};

// Splits imgtool's output into frames, insisting on its exact header form.
bool parsePam(const std::vector<uint8_t>& bytes, PamFrames& out) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        const std::string rest(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), pos + 128)));
        int w = -1, h = -1;
        if (std::sscanf(rest.c_str(), "P7\nWIDTH %d\nHEIGHT %d\n", &w, &h) != 2 || w < 0 || h < 0) return false;
        const std::string header = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                                   "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        if (rest.compare(0, header.size(), header) != 0) return false;
        pos += header.size();
        const size_t size = static_cast<size_t>(w) * h * 4;
        if (bytes.size() - pos < size) return false;
        out.samples.insert(out.samples.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                           bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        ++out.count;
    }
    return out.count > 0;
}

// Palettes, 16-bit and float samples, packed bits, 8-bit grey, grey with alpha and RGB (written
// without the pixel model), and files of several frames (an animated GIF with local palettes, an
// APNG, a multi-page TIFF): every frame must equal the oracle's pixels.
// Both run imgtool through a POSIX shell (quoting, ulimit), which a Windows build does not have.
#ifdef _WIN32
#define SKIP_WITHOUT_POSIX_SHELL() GTEST_SKIP() << "needs a POSIX shell"
#else
#define SKIP_WITHOUT_POSIX_SHELL() (void)0
#endif

TEST(Imgtool, DecodeWritesEveryFrameAsTheOracleSeesIt) {
    SKIP_WITHOUT_POSIX_SHELL();
    const char* files[] = {"gif/anim-local-palettes.gif",
                           "png/ct0-8bit.png",
                           "png/ct4-8bit.png",
                           "png/ct2-8bit.png",
                           "png/apng-dispose-previous-blend-over.png",
                           "png/ct6-16bit-adam7.png",
                           "png/pngsuite-basn4a16.png",
                           "png/trns-palette.png",
                           "tiff/multipage.tif",
                           "tiff/rgb-float32.tif",
                           "bmp/1bit.bmp",
                           "pnm/p5-16bit.pgm"};
    TempDir dir;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const auto it = std::find_if(testing_support::manifest().begin(), testing_support::manifest().end(),
                                     [&](const auto& e) { return e.path == name; });
        ASSERT_NE(it, testing_support::manifest().end());
        const fs::path out = dir.path() / "out.pam";
        ASSERT_EQ(testing_support::runCommand(quoted(PELLORAN_IMGTOOL) + " decode " + quoted(it->fullPath()) + " " +
                                              quoted(out)),
                  0);
        PamFrames pam;
        ASSERT_TRUE(parsePam(testing_support::readFile(out), pam));
        EXPECT_EQ(pam.count, it->frames);
        EXPECT_EQ(testing_support::sha256Hex(pam.samples), it->sha256All);
    }
}

// A PNG of zero samples of any size, cheap to make: a few rows are deflated once, ending on a full
// flush so that the piece stands alone, and repeated; the zlib stream then ends with an empty final
// block and the Adler-32 of that many zeros.
std::vector<uint8_t> zeroPng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, int channels) {
    constexpr uint32_t kRowsPerPiece = 64;
    const size_t rowBytes = 1 + static_cast<size_t>(width) * channels * depth / 8;
    std::vector<uint8_t> rows(rowBytes * kRowsPerPiece, 0);
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE), Z_OK);
    std::vector<uint8_t> piece(deflateBound(&z, static_cast<uLong>(rows.size())) + 64);
    z.next_in = rows.data();
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = piece.data();
    z.avail_out = static_cast<uInt>(piece.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    piece.resize(piece.size() - z.avail_out);
    deflateEnd(&z);

    std::vector<uint8_t> idat = {0x78, 0x01};
    for (uint32_t y = 0; y < height; y += kRowsPerPiece) idat.insert(idat.end(), piece.begin(), piece.end());
    idat.push_back(0x03);  // final fixed-code block holding only its end code
    idat.push_back(0x00);
    const uint64_t total = static_cast<uint64_t>(rowBytes) * height;
    const uint32_t adler = static_cast<uint32_t>(total % 65521) << 16 | 1;
    for (int shift = 24; shift >= 0; shift -= 8) idat.push_back(static_cast<uint8_t>(adler >> shift));
    return png_test::png(
        {png_test::ihdr(width, height, depth, colorType), png_test::chunk("IDAT", idat), png_test::chunk("IEND", {})});
}

TEST(Imgtool, ZeroPngFixtureIsAValidPng) {
    TempDir dir;
    testing_support::writeFile(dir.path() / "z.png", zeroPng(200, 130, 16, 6, 4));
    if (!png_test::pillowAvailable()) GTEST_SKIP() << "Pillow is missing";
    const auto frames = png_test::pillowFrames(dir.path() / "z.png");
    ASSERT_TRUE(frames && frames->size() == 1);
    EXPECT_EQ((*frames)[0].width, 200);
    EXPECT_EQ((*frames)[0].height, 130);
    EXPECT_EQ((*frames)[0].rgba, std::vector<uint8_t>(200 * 130 * 4, 0));
}

// Under a cap on the address space every command ends with exit 1 and a message, or succeeds;
// it never aborts (134). The program itself takes about 50 MiB, a decoded 4096 x 4096 RGBA image
// 64 MiB: under 176 MiB `decode` streams its output and succeeds (two more copies of the image
// once made it abort), and under 144 MiB `encode webp` still decodes but cannot encode. A
// 16384 x 16384 16-bit RGBA image (2 GiB) cannot be held at all.
TEST(Imgtool, RunningOutOfMemoryIsAFailureNotAnAbort) {
    SKIP_WITHOUT_POSIX_SHELL();
    TempDir dir;
    const fs::path medium = dir.path() / "rgba8-4096.png";
    const fs::path huge = dir.path() / "rgba16-16384.png";
    testing_support::writeFile(medium, zeroPng(4096, 4096, 8, 6, 4));
    testing_support::writeFile(huge, zeroPng(16384, 16384, 16, 6, 4));
    const fs::path out = dir.path() / "out";
    struct Case {
        std::string args;
        int capKiB;
        int exitCode;
        uintmax_t outputSize;  // when it succeeds
    };
    const uintmax_t pamHeader =
        std::string("P7\nWIDTH 4096\nHEIGHT 4096\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n").size();
    const Case cases[] = {
        {"decode " + quoted(huge) + " " + quoted(out), 2097152, 1, 0},
        {"info " + quoted(huge), 2097152, 1, 0},
        {"decode " + quoted(medium) + " " + quoted(out), 176 * 1024, 0, pamHeader + 4096u * 4096u * 4u},
        {"encode webp " + quoted(medium) + " " + quoted(out), 144 * 1024, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(out);
        std::vector<uint8_t> stderrText;
        const int rc = testing_support::runCommand("ulimit -v " + std::to_string(c.capKiB) + "; " +
                                                       quoted(PELLORAN_IMGTOOL) + " " + c.args + " 2>&1 >/dev/null",
                                                   &stderrText);
        const std::string message(stderrText.begin(), stderrText.end());
        EXPECT_EQ(rc, c.exitCode) << message;
        if (c.exitCode == 0) {
            std::error_code missing;
            EXPECT_EQ(fs::file_size(out, missing), c.outputSize);
        } else {
            EXPECT_FALSE(message.empty());
            EXPECT_EQ(message.find("terminate"), std::string::npos) << message;
            EXPECT_FALSE(fs::exists(out)) << "no half-written output";
        }
    }
}

}  // namespace
