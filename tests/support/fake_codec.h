// A fake codec for the conversion tests: a trivial "FAKE" file layout that decodes and encodes
// in no time, with switches for the faults the tests need. Plain C++, shared by the core's tests
// and the Qt layer's.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image/core/decoder.h"
#include "image/formats/formats.h"
#include "image/util/stop.h"
#include "product/core/codec.h"
#include "product/core/webp_check.h"
#include "support/test_support.h"

namespace product_testing {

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
    // Every decode and encode of a FAKE file first sleeps a random time below this.
    std::shared_ptr<std::atomic<int>> maxDelayUs = std::make_shared<std::atomic<int>>(0);
    // Encoding never ends by itself: it waits, checking for a stop, as a long encode does.
    std::shared_ptr<std::atomic<bool>> endlessEncode = std::make_shared<std::atomic<bool>>(false);
    // FAKE files between a successful decode and the end of their encode: now, and at most.
    std::shared_ptr<std::atomic<int>> active = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> maxActive = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> encodesStarted = std::make_shared<std::atomic<int>>(0);
    // Each encode of a FAKE file first waits (10 s at most) until this many files have been at
    // work at once: tests of parallel work then see it however loaded the machine is.
    std::shared_ptr<std::atomic<int>> awaitActive = std::make_shared<std::atomic<int>>(0);

    pelloran::Codec codec() const {
        const FakeCodec self = *this;
        const auto pause = [self] {
            if (const int us = *self.maxDelayUs; us > 0) {
                thread_local std::mt19937 random(std::random_device{}());
                std::this_thread::sleep_for(std::chrono::microseconds(random() % unsigned(us)));
            }
        };
        // Runs one encode of a decoded FAKE image, keeping the counters.
        const auto encode = [self, pause](const img::Image& image, auto&& body) {
            ++*self.encodesStarted;
            struct Done {
                std::atomic<int>& active;
                ~Done() { --active; }
            } done{*self.active};
            pause();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (*self.maxActive < *self.awaitActive && std::chrono::steady_clock::now() < deadline) {
                img::pollStop();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            while (*self.endlessEncode) {
                img::pollStop();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return body(image);
        };
        return pelloran::Codec{
            [self, pause](std::span<const uint8_t> bytes) -> std::optional<img::Image> {
                const bool fake = bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "FAKE";
                if (fake) pause();
                auto image = fakeDecode(bytes);
                if (fake && image) {
                    const int now = ++*self.active;
                    int seen = *self.maxActive;
                    while (now > seen && !self.maxActive->compare_exchange_weak(seen, now)) {
                    }
                }
                return image;
            },
            [self, encode](const img::Image& image, int) {
                return encode(image, [&](const img::Image& i) {
                    auto bytes = fakeEncode(i);
                    if (*self.lossyWebP) bytes.back() ^= 1;  // one sample of the last frame off by one
                    return bytes;
                });
            },
            [encode](const img::Image& image) {
                return encode(image, [](const img::Image& i) { return fakeEncode(i); });
            },
            [self, encode](const img::Image& image, int quality) {
                *self.lastQuality = quality;
                return encode(image, [](const img::Image& i) { return fakeEncode(i, /*firstOnly=*/true); });
            },
            [](std::span<const uint8_t> bytes) -> std::optional<img::DeclaredSize> {
                if (bytes.size() < 7 || std::string(bytes.begin(), bytes.begin() + 4) != "FAKE")
                    return img::probeImage(bytes);
                return img::DeclaredSize{bytes[4], bytes[5], bytes[6]};
            },
        };
    }
};

// Every regular file in `dir` with its bytes, by its name in UTF-8 (a narrow name on Windows
// would be in the ANSI code page, which has no room for most scripts).
inline std::map<std::string, std::vector<uint8_t>> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::u8string name = e.path().filename().u8string();
        files[std::string(name.begin(), name.end())] =
            e.is_regular_file() ? testing_support::readFile(e.path()) : std::vector<uint8_t>{};
    }
    return files;
}

}  // namespace product_testing
