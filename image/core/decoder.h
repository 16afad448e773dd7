// What every decoder and encoder shares: the one exception type, the Decoder interface, pixel
// limits and budgets, the decode guard and the empty-image check.
//
// Decoder call order: isValidFile(bytes) may be called alone. decode(bytes[, frame]) is the whole
// job; internally it runs startDecode(bytes), numFrames(), decodeFrame(i). The caller owns
// `bytes` and keeps them alive for as long as the decoder is used: decoders keep views, not copies.
// The three decoding calls are the interface's own: each runs the format's step (doDecode,
// doStartDecode, doDecodeFrame) inside guardDecode, so no format wraps its steps itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "image/core/core_messages.h"
#include "image/core/image.h"
#include "image/util/stop.h"

namespace img {

class ImageException : public std::runtime_error {
public:
    explicit ImageException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
    std::string toString() const { return std::string("ImageException: ") + what(); }
};

// A size beyond what a decoder or an encoder accepts: the pixel limit and budget, WebP's 16383-
// pixel side, JPEG's 65535-pixel side. The message names the limit.
class LimitException : public ImageException {
public:
    using ImageException::ImageException;
};

// The size a file declares in its header: the canvas and the number of frames (for files of
// several images, the largest size and their count).
struct DeclaredSize {
    int64_t width = 0;
    int64_t height = 0;
    int64_t frames = 1;
};

class Decoder {
public:
    static constexpr int64_t defaultMaxPixels = 268435456;  // 16384 x 16384

    virtual ~Decoder() = default;

    virtual bool isValidFile(std::span<const uint8_t> bytes) = 0;
    // Whole file (every frame), or only `frame`. Absent when the data holds no image.
    std::optional<Image> decode(std::span<const uint8_t> bytes, std::optional<int> frame = std::nullopt);
    // Parses headers; false when the data is not usable.
    bool startDecode(std::span<const uint8_t> bytes);
    virtual int numFrames() const { return 1; }
    std::optional<Image> decodeFrame(int index);

    // What startDecode learnt of the file; absent before a successful start, or where the
    // decoder learns the size only while decoding.
    virtual std::optional<DeclaredSize> declaredSize() const { return std::nullopt; }

    int64_t maxPixels = defaultMaxPixels;  // below 1: no limit

private:
    // The format's steps behind decode, startDecode and decodeFrame. They may throw anything:
    // the public calls turn it into ImageException.
    virtual std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) = 0;
    virtual bool doStartDecode(std::span<const uint8_t> bytes) = 0;
    virtual std::optional<Image> doDecodeFrame(int index) = 0;
};

// "Invalid image dimensions WxH" / "Image dimensions WxH exceed the maximum of N pixels".
void checkPixels(int64_t width, int64_t height, int64_t maxPixels, bool allowEmpty = false);

class PixelBudget {
public:
    explicit PixelBudget(int64_t limit = Decoder::defaultMaxPixels, std::string label = "Animation frames")
        : limit_(limit), label_(std::move(label)) {}
    void add(int64_t width, int64_t height);
    int64_t total() const { return total_; }
    int64_t limit() const { return limit_; }

private:
    int64_t limit_;
    std::string label_;
    int64_t total_ = 0;
};

// Runs a decoding step; ImageException and Cancelled pass unchanged, anything else becomes
// ImageException("Invalid image data: " + its text). Each step is also a point where a requested
// stop takes effect.
template <class F>
auto guardDecode(F&& operation) -> decltype(operation()) {
    try {
        pollStop();
        return operation();
    } catch (const ImageException&) {
        throw;
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw ImageException(std::string(coremsg::kInvalidData) + e.what());
    } catch (...) {
        throw ImageException(coremsg::kInvalidDataUnknown);
    }
}

inline std::optional<Image> Decoder::decode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    return guardDecode([&] { return doDecode(bytes, frame); });
}

inline bool Decoder::startDecode(std::span<const uint8_t> bytes) {
    return guardDecode([&] { return doStartDecode(bytes); });
}

inline std::optional<Image> Decoder::decodeFrame(int index) {
    return guardDecode([&] { return doDecodeFrame(index); });
}

// "Cannot encode an empty image" when the image has no data or a side below 1.
void checkEncode(const Image& image);

// Bytes per pixel for raw copying, or 0 (no data, sub-byte pixels, padded rows).
int bytesPerPixel(const Image& image);

}  // namespace img
