// A stop requested through the thread's stop token ends every decoder and encoder with
// img::Cancelled, never with an ImageException; without a stop nothing changes.
#include "image/util/stop.h"

#include <gtest/gtest.h>

#include <functional>
#include <stop_token>
#include <string>

#include "image/formats/formats.h"
#include "support/test_support.h"

namespace {

using testing_support::corpusDir;
using testing_support::readFile;

// Writes three bytes per pixel through row(y), with values that change along both x and y, so the
// encoders get non-uniform input.
img::Image gradient(int w, int h) {
    img::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image.data()->row(y) + size_t(x) * 3;
            p[0] = uint8_t(x * 3), p[1] = uint8_t(y * 5), p[2] = uint8_t(x ^ y);
        }
    return image;
}

TEST(StopTest, EveryCodecStopsWithCancelledAndRunsUnchangedOtherwise) {
    const img::Image image = gradient(96, 64);
    struct Case {
        std::string name;
        std::function<void()> run;
    };
    std::vector<Case> cases = {
        {"encodeWebP", [&] { img::encodeWebP(image); }},
        {"encodePng", [&] { img::encodePng(image); }},
        {"encodeJpg", [&] { img::encodeJpg(image, 90); }},
    };
    for (const char* file : {"jpeg/baseline-420.jpg", "png/ct6-8bit.png", "gif/anim-dispose-1.gif",
                             "webp/lossless.webp", "webp/lossy.webp", "webp/anim-lossless.webp"}) {
        // The file bytes sit in a shared_ptr that each lambda captures by value, so every case
        // owns its data after the loop ends.
        const auto bytes = std::make_shared<std::vector<uint8_t>>(readFile(corpusDir() / file));
        cases.push_back({file, [bytes] { img::decodeImage(*bytes); }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh source. The first run, under a token nobody has stopped, must
        // finish normally. Only after request_stop must the same call end with img::Cancelled, so
        // both outcomes are checked on the same codec and input.
        std::stop_source source;
        img::StopScope scope(source.get_token());
        EXPECT_NO_THROW(c.run());
        source.request_stop();
        EXPECT_THROW(c.run(), img::Cancelled);
    }
    // Outside a scope nothing is ever stopped.
    EXPECT_FALSE(img::stopRequested());
    EXPECT_NO_THROW(img::pollStop());
}

TEST(StopTest, ScopesNestAndRestoreTheOuterToken) {
    std::stop_source outer, inner;
    // The outer token is stopped before its scope opens. The inner scope must hide that while b
    // lives, and leaving b must bring the outer token back rather than leave no token at all.
    outer.request_stop();
    img::StopScope a(outer.get_token());
    EXPECT_TRUE(img::stopRequested());
    {
        img::StopScope b(inner.get_token());
        EXPECT_FALSE(img::stopRequested());
    }
    EXPECT_TRUE(img::stopRequested());
}

}  // namespace
