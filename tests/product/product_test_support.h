// Helpers shared by the conversion tests: a fake codec, files in a temporary folder and a way
// to wait for futures while the event loop runs.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/decoder.h"
#include "image/formats/formats.h"
#include "product/logic/conversion/convert_ops.h"
#include "product/logic/conversion/webp_check.h"
#include "support/test_support.h"

namespace product_testing {

// Waits for `future`, letting queued signals and watchers run meanwhile.
template <class T>
void waitFor(const QFuture<T>& future, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(future.isFinished()) << "timed out";
}

// "FAKE", width, height, frames (one byte each), then every frame's RGBA bytes. Decoding data
// that starts with "FAKE" but is cut short throws, like a truncated real file; other data goes to
// the real detection.
inline std::vector<uint8_t> fakeFile(int width, int height, int frames = 1, uint8_t seed = 0) {
    std::vector<uint8_t> out{'F', 'A', 'K', 'E', uint8_t(width), uint8_t(height), uint8_t(frames)};
    for (int i = 0; i < width * height * 4 * frames; ++i) out.push_back(uint8_t(seed + i * 7));
    return out;
}

inline std::optional<img::Image> fakeDecode(std::span<const uint8_t> bytes) {
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "FAKE") return img::decodeImage(bytes);
    if (bytes.size() < 7) throw img::ImageException("Truncated FAKE header");
    const int w = bytes[4], h = bytes[5], frames = bytes[6];
    if (bytes.size() != 7 + size_t(w) * h * 4 * frames) throw img::ImageException("Truncated FAKE data");
    img::Image::Options o;
    o.numChannels = 4;
    img::Image image(w, h, o);
    size_t pos = 7;
    for (int f = 0; f < frames; ++f) {
        img::Image& frame = f == 0 ? image : image.addFrame(img::Image(w, h, o));
        std::copy(bytes.begin() + pos, bytes.begin() + pos + size_t(w) * h * 4, frame.bytes());
        pos += size_t(w) * h * 4;
    }
    return image;
}

// Writes what an 8-bit lossless encoder would see, in the FAKE layout (first frame only when
// `firstOnly`).
inline std::vector<uint8_t> fakeEncode(const img::Image& image, bool firstOnly = false) {
    img::checkEncode(image);
    const int frames = firstOnly ? 1 : image.numFrames();
    std::vector<uint8_t> out{'F', 'A', 'K', 'E', uint8_t(image.width()), uint8_t(image.height()), uint8_t(frames)};
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                uint8_t px[4];
                pelloran::detail::encoderInput8(image.frame(f), x, y, px);
                out.insert(out.end(), px, px + 4);
            }
    return out;
}

struct FakeCodec {
    std::shared_ptr<std::atomic<int>> lastQuality = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<bool>> lossyWebP = std::make_shared<std::atomic<bool>>(false);

    pelloran::Codec codec() const {
        return pelloran::Codec{
            fakeDecode,
            [lossy = lossyWebP](const img::Image& image) {
                auto bytes = fakeEncode(image);
                if (*lossy) bytes.back() ^= 1;  // one sample of the last frame off by one
                return bytes;
            },
            [](const img::Image& image) { return fakeEncode(image); },
            [q = lastQuality](const img::Image& image, int quality) {
                *q = quality;
                return fakeEncode(image, /*firstOnly=*/true);
            },
        };
    }
};

// Every regular file in `dir` with its bytes.
inline std::map<std::string, std::vector<uint8_t>> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] =
            e.is_regular_file() ? testing_support::readFile(e.path()) : std::vector<uint8_t>{};
    return files;
}

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace product_testing
