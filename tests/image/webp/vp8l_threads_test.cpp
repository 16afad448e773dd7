// Threads inside one lossless encode: the same bytes for every thread count, and helpers that
// see the caller's stop token.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "image/formats/formats.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"
#include "test_support.h"

namespace img {
namespace {

// A width x height window of a frame's planes, from (x0, y0).
VP8LPlanes crop(const VP8LPlanes& p, int x0, int y0, int width, int height) {
    VP8LPlanes out;
    out.width = width;
    out.height = height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (auto plane : {&VP8LPlanes::red, &VP8LPlanes::green, &VP8LPlanes::blue, &VP8LPlanes::alpha}) {
        (out.*plane).resize(count);
        for (int y = 0; y < height; ++y) {
            const auto from = (p.*plane).begin() + static_cast<ptrdiff_t>(y0 + y) * p.width + x0;
            std::copy(from, from + width, (out.*plane).begin() + static_cast<ptrdiff_t>(y) * width);
        }
    }
    return out;
}

std::vector<uint8_t> encodeWith(VP8LPlanes planes, int threads) {
    return VP8LEncoder(WebPEncodeOptions{threads}).encodeStream(planes.mutableView());
}

// The stream and the matches of every thread count against one thread's.
void expectSameForAnyThreadCount(const VP8LPlanes& planes) {
    const VP8LMatches one = computeMatches(planes.view(), 1);
    for (const int threads : {2, 3, 8}) {
        const VP8LMatches many = computeMatches(planes.view(), threads);
        ASSERT_TRUE(std::equal(one.match.begin(), one.match.end(), many.match.begin(), many.match.end()))
            << threads << " threads: matches differ";
    }
    const std::vector<uint8_t> expected = encodeWith(planes, 1);
    for (const int threads : {2, 3, 8}) EXPECT_EQ(encodeWith(planes, threads), expected) << threads << " threads";
}

// Windows of bench images: photos, screenshots (long flat runs that cross the search's chunks),
// drawings and a palette image. Large enough that every thread count splits the search.
TEST(VP8LThreads, BenchImagesEncodeToTheSameBytesWithAnyThreadCount) {
    constexpr int kWidth = 768, kHeight = 512;
    for (const char* name : {"photo-bythewater-2560x1600.png", "screenshot-hidpi-2880x1800.png",
                             "illus-symbolic-2048.png", "illus-truchet-1600-pal.png"}) {
        SCOPED_TRACE(name);
        const std::optional<Image> image =
            decodeImage(testing_support::readFile(testing_support::benchCorpusDir() / name));
        ASSERT_TRUE(image);
        const VP8LPlanes planes = toVP8LPlanes(image->frame(0));
        const int w = std::min(kWidth, planes.width), h = std::min(kHeight, planes.height);
        expectSameForAnyThreadCount(crop(planes, (planes.width - w) / 2, (planes.height - h) / 2, w, h));
    }
}

// Whole corpus images of a moderate size: the transforms' searches per tile row.
TEST(VP8LThreads, CorpusImagesEncodeToTheSameBytesWithAnyThreadCount) {
    int checked = 0;
    for (const testing_support::ManifestEntry& e : testing_support::manifest()) {
        if (checked == 10) break;
        if (e.width * e.height < 10000 || e.width * e.height > 300000) continue;
        std::optional<Image> image;
        try {
            image = decodeImage(testing_support::readFile(e.fullPath()));
        } catch (const ImageException&) {
            continue;
        }
        if (!image || image->width() < 1) continue;
        SCOPED_TRACE(e.path);
        const std::vector<uint8_t> expected = encodeWebP(*image);
        for (const int threads : {2, 3, 8}) EXPECT_EQ(encodeWebP(*image, WebPEncodeOptions{threads}), expected);
        ++checked;
    }
    EXPECT_GE(checked, 5);
}

// Made-up extremes of the search in chunks: one colour throughout (every chunk one run of
// repeats), rows repeating with a period, and noise with a few exact repeats.
TEST(VP8LThreads, SyntheticImagesEncodeToTheSameBytesWithAnyThreadCount) {
    const int w = 700, h = 480;
    const size_t count = static_cast<size_t>(w) * h;
    const auto make = [&](auto pixel) {
        VP8LPlanes p;
        p.width = w;
        p.height = h;
        for (auto plane : {&p.red, &p.green, &p.blue, &p.alpha}) plane->resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t v = pixel(static_cast<int>(i % w), static_cast<int>(i / w));
            p.alpha[i] = static_cast<uint8_t>(v >> 24), p.red[i] = static_cast<uint8_t>(v >> 16);
            p.green[i] = static_cast<uint8_t>(v >> 8), p.blue[i] = static_cast<uint8_t>(v);
        }
        return p;
    };
    uint32_t state = 12345;
    const auto random = [&state] { return state = state * 1103515245u + 12345u; };
    std::vector<uint32_t> noise(count);
    for (uint32_t& v : noise) v = random() >> 8 | 0xff000000u;
    for (size_t i = 0; i + 5000 < count; i += 7919) std::copy_n(noise.begin() + i / 3, 3000, noise.begin() + i);

    SCOPED_TRACE("flat");
    expectSameForAnyThreadCount(make([](int, int) { return 0xff336699u; }));
    SCOPED_TRACE("periodic rows");
    expectSameForAnyThreadCount(make([](int x, int y) { return 0xff000000u | ((x / 3 + y % 17) * 2654435761u >> 8); }));
    SCOPED_TRACE("noise with repeats");
    expectSameForAnyThreadCount(make([&](int x, int y) { return noise[static_cast<size_t>(y) * w + x]; }));
}

// A stream of over three million positions, where the hash buckets are filled on several threads
// at once: noise with far repeats, crossed by flat bands and by a band of few colours (long
// buckets, whose positions every piece of the fill shares).
TEST(VP8LThreads, LargeStreamFindsTheSameMatchesWithAnyThreadCount) {
    VP8LPlanes planes;
    planes.width = 1800;
    planes.height = 1800;
    const size_t count = 1800 * 1800;
    for (auto plane : {&planes.red, &planes.green, &planes.blue, &planes.alpha}) plane->resize(count);
    uint32_t state = 99;
    std::vector<uint32_t> pixels(count);
    for (size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const size_t row = i / 1800;
        pixels[i] = row % 200 < 20 ? 0xff102030u : row % 200 < 60 ? 0xff000000u | (state >> 30) : state >> 4;
    }
    for (size_t i = 0; i + 5000 < count; i += 10007) std::copy_n(pixels.begin() + i / 2, 2000, pixels.begin() + i);
    for (size_t i = 0; i < count; ++i) {
        planes.alpha[i] = static_cast<uint8_t>(pixels[i] >> 24), planes.red[i] = static_cast<uint8_t>(pixels[i] >> 16);
        planes.green[i] = static_cast<uint8_t>(pixels[i] >> 8), planes.blue[i] = static_cast<uint8_t>(pixels[i]);
    }
    const VP8LMatches one = computeMatches(planes.view(), 1);
    for (const int threads : {2, 3, 8}) {
        const VP8LMatches many = computeMatches(planes.view(), threads);
        EXPECT_TRUE(std::equal(one.match.begin(), one.match.end(), many.match.begin(), many.match.end()))
            << threads << " threads: matches differ";
    }
}

TEST(VP8LThreads, HelpersSeeTheCallersStopTokenAndTheFirstErrorComesBack) {
    std::stop_source source;
    const StopScope scope(source.get_token());
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> unstoppable{0};
    source.request_stop();
    vp8l_detail::parallelFor(4, 64, [&](int) {
        if (!stopRequested()) ++unstoppable;
        {
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        // Threads start slowly on a loaded machine or under Wine: pieces wait (10 s at most) for a
        // helper to arrive rather than letting the calling thread take them all.
        for (int waited = 0; waited < 10000; ++waited) {
            {
                const std::lock_guard lock(mutex);
                if (threads.size() > 1) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(unstoppable, 0);
    EXPECT_GT(threads.size(), 1u) << "no helper took a piece";

    std::atomic<int> ran{0};
    EXPECT_THROW(vp8l_detail::parallelFor(3, 1000,
                                          [&](int k) {
                                              ++ran;
                                              if (k == 10) pollStop();
                                              std::this_thread::sleep_for(std::chrono::microseconds(100));
                                          }),
                 Cancelled);
    EXPECT_LT(ran, 1000) << "pieces went on after the stop";

    // A whole encode on several threads stops too.
    VP8LPlanes planes;
    planes.width = 600;
    planes.height = 500;
    for (auto plane : {&planes.red, &planes.green, &planes.blue, &planes.alpha}) plane->assign(300000, 7);
    EXPECT_THROW(encodeWith(planes, 3), Cancelled);
}

}  // namespace
}  // namespace img
