// The raster model every codec exchanges: samples in one of twelve formats with 1..4 channels,
// an optional palette, frames of an animation or a multi-page file, and the metadata (ICC, EXIF,
// text) that travels with a picture.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image/core/format.h"
#include "image/exif/exif.h"

namespace img {

// Fixed-size colour table; entries of numChannels values in the palette's own format.
class Palette {
public:
    Palette(int numColors, int numChannels, Format format = Format::uint8);

    int numColors() const { return numColors_; }
    int numChannels() const { return numChannels_; }
    Format format() const { return format_; }
    double maxChannelValue() const { return formatMaxValue(format_); }

    // Missing channels read 0, except alpha (channel 3), which reads the format's largest value.
    // An index past the end reads 0.
    double get(int index, int channel) const;
    void set(int index, int channel, double value);
    void setRgba(int index, double r, double g, double b, double a = -1);  // a < 0: largest value

    uint8_t* data() { return buffer_.data(); }
    const uint8_t* data() const { return buffer_.data(); }
    size_t byteSize() const { return buffer_.size(); }

private:
    int numColors_;
    int numChannels_;
    Format format_;
    std::vector<uint8_t> buffer_;
};

// Samples of one frame in one contiguous buffer. Formats of 8 bits or more: channels adjacent,
// rows unpadded, native byte order. uint1/2/4: rows packed MSB first, each starting on a byte.
class ImageData {
public:
    ImageData(int width, int height, Format format, int numChannels, std::shared_ptr<Palette> palette = nullptr);
    ImageData(const ImageData& other);  // deep: the palette is cloned too
    ImageData& operator=(const ImageData& other);
    ImageData(ImageData&&) noexcept = default;
    ImageData& operator=(ImageData&&) noexcept = default;

    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    // With a palette: the palette's channel count (the data itself holds one index channel).
    int numChannels() const { return palette_ ? palette_->numChannels() : channels_; }
    int storedChannels() const { return channels_; }
    int bitsPerChannel() const { return formatBits(format_); }
    double maxChannelValue() const { return palette_ ? palette_->maxChannelValue() : formatMaxValue(format_); }
    size_t rowStride() const { return rowStride_; }

    bool hasPalette() const { return palette_ != nullptr; }
    Palette* palette() { return palette_.get(); }
    const Palette* palette() const { return palette_.get(); }
    const std::shared_ptr<Palette>& palettePtr() const { return palette_; }
    void setPalette(std::shared_ptr<Palette> p);

    uint8_t* bytes() { return buffer_.data(); }
    const uint8_t* bytes() const { return buffer_.data(); }
    // Palette data of one byte per pixel: the indices in raster order (8-bit rows are
    // unpadded); otherwise null.
    const uint8_t* byteIndices() const {
        return palette_ && format_ == Format::uint8 && channels_ == 1 ? buffer_.data() : nullptr;
    }
    size_t byteSize() const { return buffer_.size(); }
    std::span<uint8_t> toUint8List() { return buffer_; }
    std::span<const uint8_t> toUint8List() const { return buffer_; }
    uint8_t* row(int y) { return buffer_.data() + static_cast<size_t>(y) * rowStride_; }
    const uint8_t* row(int y) const { return buffer_.data() + static_cast<size_t>(y) * rowStride_; }

    // Raw stored sample c of pixel (x, y) (the index for palette data). Out-of-buffer access
    // throws std::out_of_range.
    double getSample(int x, int y, int c) const;
    // Stores with the model's rules: truncation for integers, clamping for packed formats,
    // low bits for 8/16/32-bit integers, half rounding for float16.
    void setSample(int x, int y, int c, double value);
    double getSampleAt(size_t sampleIndex) const;
    void setSampleAt(size_t sampleIndex, double value);

    void clear() { std::memset(buffer_.data(), 0, buffer_.size()); }

private:
    int width_;
    int height_;
    Format format_;
    int channels_;
    size_t rowStride_;
    std::shared_ptr<Palette> palette_;
    std::vector<uint8_t> buffer_;
};

// A free-standing colour of 1..4 channels in one format, with the Pixel channel mapping.
class Color {
public:
    Color() = default;
    Color(Format format, int numChannels, std::array<double, 4> values = {0, 0, 0, 0})
        : format_(format), numChannels_(numChannels), v_(values) {}
    static Color rgba8(int r, int g, int b, int a = 255) {
        return Color(Format::uint8, 4, {double(r), double(g), double(b), double(a)});
    }
    static Color rgb8(int r, int g, int b) { return Color(Format::uint8, 3, {double(r), double(g), double(b), 0}); }

    Format format() const { return format_; }
    int numChannels() const { return numChannels_; }
    double maxChannelValue() const { return formatMaxValue(format_); }
    double get(int i) const { return i >= 0 && i < numChannels_ ? v_[i] : 0; }
    void set(int i, double v) {
        if (i >= 0 && i < numChannels_) v_[i] = v;
    }
    double r() const { return v_[0]; }
    double g() const { return numChannels_ == 2 ? v_[0] : (numChannels_ >= 3 ? v_[1] : 0); }
    double b() const { return numChannels_ == 2 ? v_[0] : (numChannels_ >= 3 ? v_[2] : 0); }
    double a() const { return numChannels_ == 2 ? v_[1] : (numChannels_ == 4 ? v_[3] : maxChannelValue()); }
    bool operator==(const Color&) const = default;

private:
    Format format_ = Format::uint8;
    int numChannels_ = 4;
    std::array<double, 4> v_{0, 0, 0, 0};
};

// Cursor over one ImageData. Channel mapping:
//   1 channel: r = c0, g = b = 0, a = max;  2: r = g = b = c0, a = c1;  3: a = max;  4: all.
// For palette data every read goes through the palette entry of the stored index.
class Pixel {
public:
    Pixel() = default;  // without data: every channel reads 0
    Pixel(ImageData* data, int x, int y) : data_(data) { setPosition(x, y); }

    ImageData* data() const { return data_; }
    int x() const { return x_; }
    int y() const { return y_; }
    void setPosition(int x, int y) {
        x_ = x;
        y_ = y;
    }

    int numChannels() const { return data_ ? data_->numChannels() : 0; }
    double maxChannelValue() const { return data_ ? data_->maxChannelValue() : 0; }
    bool hasPalette() const { return data_ && data_->hasPalette(); }

    double index() const { return data_ ? data_->getSample(x_, y_, 0) : 0; }
    void setIndex(double i) {
        if (data_) data_->setSample(x_, y_, 0, i);
    }

    // Channel i; past the channel count reads 0 and writes are ignored. Writing to palette data
    // channel 0 stores the index.
    double get(int i) const;
    void set(int i, double v);

    double r() const;
    double g() const;
    double b() const;
    double a() const;
    void setR(double v) { set(0, v); }
    void setG(double v) { set(1, v); }
    void setB(double v) { set(2, v); }
    void setA(double v);
    void setRgba(double r, double g, double b, double a);

    double rNormalized() const { return data_ ? r() / maxChannelValue() : 0; }
    double gNormalized() const { return data_ ? g() / maxChannelValue() : 0; }
    double bNormalized() const { return data_ ? b() / maxChannelValue() : 0; }
    double aNormalized() const { return data_ ? a() / maxChannelValue() : 0; }
    double luminance() const { return 0.299 * r() + 0.587 * g() + 0.114 * b(); }

    // Advances along the row order; false past the last pixel.
    bool moveNext();

private:
    ImageData* data_ = nullptr;
    int x_ = 0;
    int y_ = 0;
};

enum class FrameType { sequence, page };
enum class IccProfileCompression { none, deflate };

struct IccProfile {
    std::string name;
    IccProfileCompression compression = IccProfileCompression::none;
    std::vector<uint8_t> data;

    // Inflates (bounded at 16777216 bytes) when compressed; returns the plain profile.
    const std::vector<uint8_t>& decompressed();
    // Deflates (zlib stream) when plain; returns the compressed profile.
    const std::vector<uint8_t>& compressed();
    bool operator==(const IccProfile&) const = default;
};

class Image {
public:
    struct Options {
        Format format = Format::uint8;
        int numChannels = 3;
        bool withPalette = false;
        Format paletteFormat = Format::uint8;
        std::shared_ptr<Palette> palette;  // used directly, not copied
        const ExifData* exif = nullptr;    // copied
        std::optional<IccProfile> iccp;
        int loopCount = 0;
        FrameType frameType = FrameType::sequence;
        std::optional<Color> backgroundColor;
        int frameDuration = 0;
    };

    Image() = default;  // no data
    Image(int width, int height) : Image(width, height, Options{}) {}
    // Throws std::invalid_argument "Invalid image dimensions WxH" for negative sizes.
    Image(int width, int height, const Options& options);
    explicit Image(ImageData data);

    // Deep copy. The copy constructor is from(other).
    static Image from(const Image& other, bool noAnimation = false, bool noPixels = false);
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // ---- data ----
    bool hasData() const { return data_.has_value(); }
    ImageData* data() { return data_ ? &*data_ : nullptr; }
    const ImageData* data() const { return data_ ? &*data_ : nullptr; }
    void setData(ImageData d) { data_ = std::move(d); }

    int width() const { return data_ ? data_->width() : 0; }
    int height() const { return data_ ? data_->height() : 0; }
    int numChannels() const { return data_ ? data_->numChannels() : 0; }
    Format format() const { return data_ ? data_->format() : Format::uint8; }
    int bitsPerChannel() const { return formatBits(format()); }
    bool hasPalette() const { return data_ && data_->hasPalette(); }
    Palette* palette() { return data_ ? data_->palette() : nullptr; }
    const Palette* palette() const { return data_ ? data_->palette() : nullptr; }
    bool hasAlpha() const { return numChannels() == 2 || numChannels() == 4; }
    double maxChannelValue() const { return data_ ? data_->maxChannelValue() : 0; }
    bool isHdrFormat() const { return img::isHdrFormat(format()); }
    bool supportsPalette() const { return formatSupportsPalette(format()); }
    size_t rowStride() const { return data_ ? data_->rowStride() : 0; }
    uint8_t* bytes() { return data_ ? data_->bytes() : nullptr; }
    const uint8_t* bytes() const { return data_ ? data_->bytes() : nullptr; }

    // ---- frames: frame 0 is this image itself ----
    int numFrames() const { return 1 + static_cast<int>(frames_.size()); }
    Image& frame(int i) { return i == 0 ? *this : *frames_.at(static_cast<size_t>(i - 1)); }
    const Image& frame(int i) const { return i == 0 ? *this : *frames_.at(static_cast<size_t>(i - 1)); }
    // Appends `frame` (its frame index becomes the current count) unless it is already the last
    // entry. Returns the stored frame.
    Image& addFrame(std::shared_ptr<Image> frame);
    Image& addFrame(Image frame) { return addFrame(std::make_shared<Image>(std::move(frame))); }
    // Appends a blank frame like this image (same size, format, metadata, samples zero).
    Image& addFrame();
    int frameIndex = 0;

    // ---- pixels ----
    bool isBoundsSafe(int x, int y) const { return x >= 0 && y >= 0 && x < width() && y < height(); }
    Pixel getPixel(int x, int y) { return data_ ? Pixel(&*data_, x, y) : Pixel(); }
    Pixel& getPixel(int x, int y, Pixel& reuse) {
        if (reuse.data() == data()) {
            reuse.setPosition(x, y);
        } else {
            reuse = getPixel(x, y);
        }
        return reuse;
    }
    void setPixel(int x, int y, const Pixel& p);
    void setPixelRgba(int x, int y, double r, double g, double b, double a);
    void clear() {
        if (data_) data_->clear();
    }
    // Calls f(Pixel&) for every pixel of the rectangle, rows from the top, one cursor reused.
    template <class F>
    void getRange(int x, int y, int w, int h, F&& f) {
        if (!data_) return;
        Pixel p(&*data_, x, y);
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx) {
                p.setPosition(xx, yy);
                f(p);
            }
    }
    template <class F>
    void forEachPixel(F&& f) {
        getRange(0, 0, width(), height(), std::forward<F>(f));
    }

    // Converts every frame to `format` / `numChannels` (absent: own value), without palette.
    Image convert(std::optional<Format> format = std::nullopt, std::optional<int> numChannels = std::nullopt) const;

    // ---- metadata ----
    ExifData& exif() { return exif_; }
    const ExifData& exif() const { return exif_; }
    void setExif(ExifData e) { exif_ = std::move(e); }
    std::optional<IccProfile> iccp;
    std::optional<Color> backgroundColor;
    int loopCount = 0;
    FrameType frameType = FrameType::sequence;
    int frameDuration = 0;

    const std::vector<std::pair<std::string, std::string>>& textData() const { return text_; }
    void addTextData(const std::string& key, const std::string& value);

    const std::map<std::string, ImageData>& extraChannels() const { return extra_; }
    void setExtraChannel(const std::string& name, ImageData channel) {
        extra_.insert_or_assign(name, std::move(channel));
    }

private:
    void copyMetadataFrom(const Image& other);

    std::optional<ImageData> data_;
    std::vector<std::shared_ptr<Image>> frames_;
    ExifData exif_;
    std::vector<std::pair<std::string, std::string>> text_;
    std::map<std::string, ImageData> extra_;
};

// Channel conversion of one pixel into `out` (n target channels, target format), as the model's
// fixed rules say. Exposed for encoders that convert row by row.
void convertPixel(const Pixel& src, Format targetFormat, int n, double* out);

}  // namespace img
