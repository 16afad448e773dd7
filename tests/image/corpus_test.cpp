// Every file of the conformance corpus against its manifest row: what detection names it, whether it
// decodes, and the checks its `checks` column names (tests/corpus/README.md says what each means).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/ico/ico_decoder.h"
#include "image/formats/webp/webp_decoder.h"
#include "jpeg/jpeg_test_util.h"
#include "support/test_support.h"

namespace testing_support {

// Failure messages name the file, not the bytes of its row.
void PrintTo(const ManifestEntry& e, std::ostream* out) { *out << e.path; }

}  // namespace testing_support

namespace {

namespace ts = testing_support;

std::vector<uint8_t> allFrames(const img::Image& image, std::vector<uint8_t> (*convert)(const img::Image&)) {
    std::vector<uint8_t> all;
    for (int i = 0; i < image.numFrames(); ++i) {
        const auto f = convert(image.frame(i));
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// ---- the checks that need more than a hash ----

// 16-bit bit fields with a 1-bit alpha: Pillow reads no alpha, so the colour is checked against its
// hash and the alpha against ImageMagick, which scales the bit to 128 where ours gives 255.
void checkArgb1555(const ts::ManifestEntry& e, const img::Image& image) {
    auto rgba = ts::rgba8Bytes(image);
    if (ts::toolAvailable(ts::kImageMagick)) {
        const auto magick = ts::imageMagickRgba(e.fullPath());
        ASSERT_EQ(magick.size(), rgba.size());
        for (size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], magick[i] == 0 ? 0 : 255) << "pixel " << i / 4;
    }
    bool transparent = false;
    for (size_t i = 3; i < rgba.size(); i += 4) {
        transparent = transparent || rgba[i] == 0;
        rgba[i] = 255;
    }
    EXPECT_TRUE(transparent);
    EXPECT_EQ(ts::sha256Hex(rgba), e.sha256First);
}

// ImageMagick reads bottom-left TGA files top row first (see the corpus notes): compared flipped,
// on the opaque pixels, which must be most of the image.
void checkImageMagickFlipped(const ts::ManifestEntry& e, const img::Image& image) {
    if (!ts::toolAvailable(ts::kImageMagick)) return;
    const auto im = ts::imageMagickRgba(e.fullPath());
    const auto ours = ts::rgba8Bytes(image);
    ASSERT_EQ(im.size(), ours.size());
    const size_t stride = static_cast<size_t>(image.width()) * 4;
    size_t opaque = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        if (ours[i + 3] != 255) continue;
        ++opaque;
        const size_t flipped = (image.height() - 1 - i / stride) * stride + i % stride;
        ASSERT_EQ(std::vector<uint8_t>(ours.begin() + i, ours.begin() + i + 4),
                  std::vector<uint8_t>(im.begin() + flipped, im.begin() + flipped + 4))
            << "pixel " << i / 4;
    }
    EXPECT_GT(opaque, ours.size() / 8);
}

// ImageMagick (Q16) takes EXR samples as linear RGB and sRGB-encodes them on output; declaring the
// image sRGB first gives its plain decode, as 32-bit floats. Its 8-bit output must still be the
// pinned hash, so that a drifting oracle shows.
void checkExrAgainstImageMagick(const ts::ManifestEntry& e, img::Image image) {
    if (!ts::toolAvailable(ts::kImageMagick)) return;
    std::vector<uint8_t> raw;
    ASSERT_EQ(ts::runCommand(std::string(ts::kImageMagick) + " '" + e.fullPath().string() +
                                 "[0]' -set colorspace sRGB -define quantum:format=floating-point -depth 32 rgba:-",
                             &raw),
              0);
    std::vector<float> ours;
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    image.forEachPixel([&](img::Pixel& p) {
        const bool grey = p.numChannels() < 3;
        ours.push_back(clamp(p.r()));
        ours.push_back(clamp(grey ? p.r() : p.g()));
        ours.push_back(clamp(grey ? p.r() : p.b()));
        ours.push_back(p.numChannels() == 2 || p.numChannels() == 4 ? clamp(p.a()) : 1.0f);
    });
    ASSERT_EQ(raw.size(), ours.size() * 4);
    for (size_t i = 0; i < ours.size(); ++i) {
        float theirs;
        std::memcpy(&theirs, raw.data() + 4 * i, 4);
        // Half precision (11 bits) plus the oracle's 16-bit quantum.
        ASSERT_LE(std::abs(ours[i] - theirs), ours[i] / 2048 + 1.0f / 65535) << "sample " << i;
    }
    EXPECT_EQ(ts::sha256Hex(ts::imageMagickRgba(e.fullPath())), e.sha256First);
}

// Lossy: differences come from IDCT and colour-conversion rounding only; isolated samples reach the
// tolerance, and no more than one in 10000 exceeds 3.
void checkDjpeg(const ts::ManifestEntry& e, const img::Image& image, int tolerance) {
    if (!ts::toolAvailable("djpeg")) return;
    const auto ref = jpegtest::djpegDecode(ts::readFile(e.fullPath()));
    ASSERT_EQ(image.width(), ref.width);
    ASSERT_EQ(image.height(), ref.height);
    const auto ours = ts::rgba8Bytes(image);
    EXPECT_LE(jpegtest::maxDiff(ours, ref.rgba, ref.width), tolerance);
    size_t over3 = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (i % 4 != 3 && std::abs(int(ours[i]) - int(ref.rgba[i])) > 3) ++over3;
    EXPECT_LE(over3 * 10000, ours.size()) << over3 << " samples differ by more than 3";
}

void checkDwebp(const ts::ManifestEntry& e, const img::Image& image) {
    if (!ts::toolAvailable("dwebp")) return;
    ts::TempDir tmp;
    int w = 0, h = 0;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ts::dwebpPixels(e.fullPath(), tmp, w, h, ref));
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    EXPECT_TRUE(ts::rgba8Bytes(image) == ref) << "pixels differ from dwebp";
}

// Every frame as Pillow's WebP reader composes it, concatenated.
bool pillowWebPFrames(const std::filesystem::path& file, std::vector<uint8_t>& rgba) {
    const std::string script =
        "import sys\nfrom PIL import Image, ImageSequence\nim = Image.open(sys.argv[1])\n"
        "sys.stdout.buffer.write(b''.join(f.convert('RGBA').tobytes() for f in ImageSequence.Iterator(im)))\n";
    return ts::runCommand("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' 2>/dev/null", &rgba) == 0;
}

std::array<int, 4> pixelAt(const img::Image& image, int x, int y) {
    const uint8_t* p = image.bytes() + (static_cast<size_t>(y) * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Pillow composes with libwebp's integer blend, our decoder with the normalised formula: the two
// may differ by rounding, by at most 1, and only where a partly transparent pixel was blended.
void checkPillowAnimation(const ts::ManifestEntry& e) {
    if (!ts::pillowAvailable()) return;
    const auto bytes = ts::readFile(e.fullPath());  // the decoder reads frames from it later
    img::WebPDecoder d;
    const auto image = d.decode(bytes);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(d.numFrames(), e.frames);  // the corpus files skip no frame
    std::vector<uint8_t> pillow;
    ASSERT_TRUE(pillowWebPFrames(e.fullPath(), pillow));
    ASSERT_EQ(ts::sha256Hex(pillow), e.sha256All) << "oracle drifted";

    const auto ours = ts::rgba8AllFrames(*image);
    ASSERT_EQ(ours.size(), pillow.size());
    const int cw = image->width(), ch = image->height();
    const size_t frameBytes = static_cast<size_t>(cw) * ch * 4;
    // Per canvas pixel: 0 = must match exactly, 1 = holds a blend of a partly transparent source
    // (rounding may differ by 1), 2 = transparent, where libwebp may keep the colour of a fully
    // transparent source pixel that the normalised formula leaves out.
    std::vector<uint8_t> state(static_cast<size_t>(cw) * ch, 0);
    int blendedDiffs = 0;
    int transparentDiffs = 0;
    for (int k = 0; k < image->numFrames(); ++k) {
        const img::WebPFrame& f = d.info()->frames[static_cast<size_t>(k)];
        if (k > 0) {
            const img::WebPFrame& p = d.info()->frames[static_cast<size_t>(k - 1)];
            if (p.clearFrame)
                for (int y = std::max(0, p.y); y < std::min(ch, p.y + p.height); ++y)
                    for (int x = std::max(0, p.x); x < std::min(cw, p.x + p.width); ++x) state[y * cw + x] = 0;
        }
        const auto raw = d.decodeFrame(k);
        ASSERT_TRUE(raw.has_value());
        ASSERT_TRUE(raw->width() <= cw && raw->height() <= ch);
        const size_t base = k * frameBytes;
        for (int y = f.y; y < std::min(ch, f.y + raw->height()); ++y) {
            for (int x = f.x; x < std::min(cw, f.x + raw->width()); ++x) {
                const int sa = pixelAt(*raw, x - f.x, y - f.y)[3];
                uint8_t& st = state[y * cw + x];
                if (!f.blendFrame || sa == 255) {
                    st = 0;
                } else if (sa > 0) {
                    st = 1;
                } else if (ours[base + (static_cast<size_t>(y) * cw + x) * 4 + 3] == 0) {
                    st = 2;
                }
            }
        }
        for (size_t i = 0; i < state.size(); ++i) {
            const size_t at = base + i * 4;
            int diff = 0;
            for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(ours[at + c] - pillow[at + c]));
            if (diff == 0) continue;
            if (state[i] == 2 && ours[at + 3] == 0 && pillow[at + 3] == 0) {
                ++transparentDiffs;
                continue;
            }
            ASSERT_TRUE(state[i] == 1 && diff <= 1)
                << "frame " << k << " pixel " << i % cw << "," << i / cw << " differs by " << diff;
            ++blendedDiffs;
        }
    }
    if (blendedDiffs == 0 && transparentDiffs == 0) {
        EXPECT_EQ(ts::sha256Hex(ours), e.sha256All);
    }
    std::printf("%s: %d blended pixels off by 1, %d transparent pixels of another colour\n", e.path.c_str(),
                blendedDiffs, transparentDiffs);
}

// Pillow's reading of every entry, keyed by the entry's data offset: "offset sha256" lines.
std::map<uint32_t, std::string> pillowIcoEntries(const std::string& path) {
    std::map<uint32_t, std::string> result;
    std::vector<uint8_t> out;
    const std::string script =
        "import sys,hashlib\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
        "for i,e in enumerate(im.ico.entry):\n"
        "    print(e['offset'], hashlib.sha256(im.ico.frame(i).convert('RGBA').tobytes()).hexdigest())\n";
    if (ts::runCommand("/usr/bin/python3 -c \"" + script + "\" '" + path + "'", &out) != 0) return result;
    std::istringstream lines(std::string(out.begin(), out.end()));
    uint32_t offset;
    std::string hash;
    while (lines >> offset >> hash) result[offset] = hash;
    return result;
}

// Every entry is a frame: the largest leads, as Pillow picks it; the others follow in file order.
// Each frame against Pillow's reading of its entry.
void checkIcoEntries(const ts::ManifestEntry& e, const img::Image& image) {
    const auto bytes = ts::readFile(e.fullPath());
    img::IcoDecoder decoder;
    ASSERT_TRUE(decoder.startDecode(bytes));
    ASSERT_EQ(image.numFrames(), decoder.numFrames());
    std::vector<int> order;  // entry index of each frame
    int64_t largestArea = -1;
    for (int i = 0; i < decoder.numFrames(); ++i) {
        auto entry = img::IcoDecoder().decode(bytes, i);
        ASSERT_TRUE(entry.has_value());
        const int64_t area = int64_t(entry->width()) * entry->height();
        if (area > largestArea) {
            largestArea = area;
            order.insert(order.begin(), i);
        } else {
            order.push_back(i);
        }
    }
    std::sort(order.begin() + 1, order.end());
    if (!ts::pillowAvailable()) return;
    const auto pillow = pillowIcoEntries(e.fullPath().string());
    ASSERT_FALSE(pillow.empty()) << "Pillow cannot read the file";
    for (int i = 0; i < image.numFrames(); ++i) {
        const auto it = pillow.find(decoder.entries()[size_t(order[size_t(i)])].offset);
        ASSERT_NE(it, pillow.end());
        EXPECT_EQ(ts::sha256Hex(ts::rgba8Bytes(image.frame(i))), it->second) << "entry " << i;
    }
}

// ---- one check of the manifest's list ----

void runCheck(const ts::ManifestEntry& e, img::Image& image, const std::string& check) {
    SCOPED_TRACE(check);
    const size_t eq = check.find_first_of("=<");
    const std::string name = check.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : check.substr(check.find_first_not_of("=<", eq));
    if (name == "size") {
        EXPECT_EQ(image.width(), e.width);
        EXPECT_EQ(image.height(), e.height);
    } else if (name == "frames") {
        EXPECT_EQ(image.numFrames(), e.frames);
    } else if (name == "first") {
        EXPECT_EQ(ts::sha256Hex(ts::rgba8Bytes(image)), e.sha256First);
    } else if (name == "first~") {
        EXPECT_EQ(ts::sha256Hex(ts::rgba8Rounded(image)), e.sha256First);
    } else if (name == "all") {
        EXPECT_EQ(ts::sha256Hex(allFrames(image, ts::rgba8Bytes)), e.sha256All);
    } else if (name == "all~") {
        EXPECT_EQ(ts::sha256Hex(allFrames(image, ts::rgba8Rounded)), e.sha256All);
    } else if (name == "first-argb1555") {
        checkArgb1555(e, image);
    } else if (name == "channels") {
        EXPECT_EQ(image.numChannels(), std::atoi(value.c_str()));
    } else if (name == "format") {
        const auto allowed = split(value, '|');
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), img::formatName(image.format())), allowed.end())
            << img::formatName(image.format());
    } else if (name == "frame-type") {
        const img::FrameType expected = value == "page" ? img::FrameType::page : img::FrameType::sequence;
        EXPECT_EQ(image.frameType, expected);
        for (int i = 0; i < image.numFrames(); ++i) EXPECT_EQ(image.frame(i).frameType, expected) << "frame " << i;
    } else if (name == "hdr") {
        bool above1 = false;
        image.forEachPixel([&](img::Pixel& p) { above1 = above1 || p.r() > 1.0; });
        EXPECT_TRUE(above1) << "values above 1 lost";
    } else if (name == "im") {
        if (ts::toolAvailable(ts::kImageMagick)) {
            EXPECT_LE(ts::maxDiff8(ts::rgba8Bytes(image), ts::imageMagickRgba(e.fullPath())), std::atoi(value.c_str()));
        }
    } else if (name == "im16") {
        if (ts::toolAvailable(ts::kImageMagick)) {
            EXPECT_EQ(ts::maxDiff16(ts::rgba16Rounded(image), ts::imageMagickRgba(e.fullPath(), 16)), 0);
        }
    } else if (name == "im-flipped") {
        checkImageMagickFlipped(e, image);
    } else if (name == "exr-im") {
        checkExrAgainstImageMagick(e, image);
    } else if (name == "djpeg") {
        checkDjpeg(e, image, std::atoi(value.c_str()));
    } else if (name == "dwebp") {
        checkDwebp(e, image);
    } else if (name == "pillow-anim") {
        checkPillowAnimation(e);
    } else if (name == "ico-pillow") {
        checkIcoEntries(e, image);
    } else {
        ADD_FAILURE() << "unknown check";
    }
}

class Corpus : public testing::TestWithParam<ts::ManifestEntry> {};

TEST_P(Corpus, DecodesAsTheManifestSays) {
    const ts::ManifestEntry& e = GetParam();
    const auto bytes = ts::readFile(e.fullPath());
    if (e.detected != "?") {
        EXPECT_STREQ(img::detectFormatName(bytes), e.detected == "-" ? "" : e.detected.c_str());
    }
    std::optional<img::Image> image;
    std::string error;
    bool threw = false;
    try {
        image = img::decodeImage(bytes);
    } catch (const img::ImageException& ex) {
        threw = true;
        error = ex.what();
    }
    if (e.outcome == "?") return;
    if (e.outcome.rfind("error", 0) == 0) {
        ASSERT_TRUE(threw) << (image ? "an image" : "no image") << " where an error was expected";
        if (e.outcome != "error") {
            EXPECT_EQ("error:" + error, e.outcome);
        }
        return;
    }
    ASSERT_FALSE(threw) << error;
    if (e.outcome == "no-image") {
        EXPECT_FALSE(image.has_value());
        return;
    }
    ASSERT_EQ(e.outcome, "image") << "unknown outcome";
    ASSERT_TRUE(image.has_value());
    for (const std::string& check : split(e.checks == "-" ? "" : e.checks, ',')) runCheck(e, *image, check);
}

// Test names from the file's path: "webp/lossy-alpha.webp" runs as webp_lossy_alpha_webp.
std::string caseName(const testing::TestParamInfo<ts::ManifestEntry>& info) {
    std::string name = info.param.path;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Manifest, Corpus, testing::ValuesIn(ts::manifest()), caseName);

}  // namespace
