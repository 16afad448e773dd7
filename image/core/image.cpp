#include "image/core/image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "image/core/core_messages.h"
#include "image/util/inflate.h"
#include "image/util/memory.h"

namespace img {

namespace {

size_t bytesPerSample(Format f) { return static_cast<size_t>(formatBits(f) / 8); }

// Stores a value into multi-byte storage of format f at p, with the model's write rules.
void storeSample(uint8_t* p, Format f, double v) {
    switch (f) {
        case Format::uint8:
        case Format::int8: {
            const int64_t i = std::isfinite(v) ? static_cast<int64_t>(v) : 0;
            *p = static_cast<uint8_t>(i);
            break;
        }
        case Format::uint16:
        case Format::int16: {
            const int64_t i = std::isfinite(v) ? static_cast<int64_t>(v) : 0;
            const uint16_t u = static_cast<uint16_t>(i);
            std::memcpy(p, &u, 2);
            break;
        }
        case Format::uint32:
        case Format::int32: {
            int64_t i = 0;
            if (std::isfinite(v) && std::fabs(v) < 9.2e18) i = static_cast<int64_t>(v);
            const uint32_t u = static_cast<uint32_t>(i);
            std::memcpy(p, &u, 4);
            break;
        }
        case Format::float16: {
            const uint16_t h = floatToHalf(static_cast<float>(v));
            std::memcpy(p, &h, 2);
            break;
        }
        case Format::float32: {
            const float fv = static_cast<float>(v);
            std::memcpy(p, &fv, 4);
            break;
        }
        case Format::float64: std::memcpy(p, &v, 8); break;
        default: break;
    }
}

double loadSample(const uint8_t* p, Format f) {
    switch (f) {
        case Format::uint8: return *p;
        case Format::int8: return static_cast<int8_t>(*p);
        case Format::uint16: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return u;
        }
        case Format::int16: {
            int16_t u;
            std::memcpy(&u, p, 2);
            return u;
        }
        case Format::uint32: {
            uint32_t u;
            std::memcpy(&u, p, 4);
            return u;
        }
        case Format::int32: {
            int32_t u;
            std::memcpy(&u, p, 4);
            return u;
        }
        case Format::float16: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return halfToFloat(u);
        }
        case Format::float32: {
            float u;
            std::memcpy(&u, p, 4);
            return u;
        }
        case Format::float64: {
            double u;
            std::memcpy(&u, p, 8);
            return u;
        }
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Palette

Palette::Palette(int numColors, int numChannels, Format format)
    : numColors_(std::max(numColors, 0)), numChannels_(std::clamp(numChannels, 1, 4)), format_(format) {
    if (isPackedFormat(format_)) format_ = Format::uint8;
    buffer_.assign(static_cast<size_t>(numColors_) * numChannels_ * bytesPerSample(format_), 0);
}

double Palette::get(int index, int channel) const {
    if (index < 0 || index >= numColors_) return 0;
    if (channel < 0 || channel >= numChannels_) return channel == 3 ? maxChannelValue() : 0;
    return loadSample(buffer_.data() + (static_cast<size_t>(index) * numChannels_ + channel) * bytesPerSample(format_),
                      format_);
}

void Palette::set(int index, int channel, double value) {
    if (index < 0 || index >= numColors_ || channel < 0 || channel >= numChannels_) return;
    storeSample(buffer_.data() + (static_cast<size_t>(index) * numChannels_ + channel) * bytesPerSample(format_),
                format_, value);
}

void Palette::setRgba(int index, double r, double g, double b, double a) {
    set(index, 0, r);
    set(index, 1, g);
    set(index, 2, b);
    set(index, 3, a < 0 ? maxChannelValue() : a);
}

// ---------------------------------------------------------------------------------------------
// ImageData

ImageData::ImageData(int width, int height, Format format, int numChannels, std::shared_ptr<Palette> palette)
    : width_(width),
      height_(height),
      format_(format),
      channels_(palette ? 1 : std::clamp(numChannels, 1, 4)),
      palette_(std::move(palette)) {
    if (width < 0 || height < 0)
        throw std::invalid_argument(coremsg::kInvalidDimensions + std::to_string(width) + "x" + std::to_string(height));
    const size_t samplesPerRow = static_cast<size_t>(width_) * channels_;
    rowStride_ = (samplesPerRow * formatBits(format_) + 7) / 8;
    // Every decoder writes the whole buffer: its pages are backed at once.
    sizeForWriting(buffer_, std::max<size_t>(rowStride_ * static_cast<size_t>(height_), 1));
}

ImageData::ImageData(const ImageData& o)
    : width_(o.width_),
      height_(o.height_),
      format_(o.format_),
      channels_(o.channels_),
      rowStride_(o.rowStride_),
      palette_(o.palette_ ? std::make_shared<Palette>(*o.palette_) : nullptr),
      buffer_(o.buffer_) {}

ImageData& ImageData::operator=(const ImageData& o) {
    if (this != &o) {
        ImageData copy(o);
        *this = std::move(copy);
    }
    return *this;
}

void ImageData::setPalette(std::shared_ptr<Palette> p) {
    if (p && channels_ != 1) throw std::invalid_argument(coremsg::kPaletteChannels);
    palette_ = std::move(p);
}

double ImageData::getSampleAt(size_t i) const {
    const int bits = formatBits(format_);
    if (bits < 8) {
        const size_t bit = i * static_cast<size_t>(bits);
        const size_t byte = bit / 8;
        if (byte >= buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        return (buffer_[byte] >> shift) & ((1 << bits) - 1);
    }
    const size_t bps = static_cast<size_t>(bits / 8);
    if ((i + 1) * bps > buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
    return loadSample(buffer_.data() + i * bps, format_);
}

void ImageData::setSampleAt(size_t i, double v) {
    const int bits = formatBits(format_);
    if (bits < 8) {
        const size_t bit = i * static_cast<size_t>(bits);
        const size_t byte = bit / 8;
        if (byte >= buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
        const int maxv = (1 << bits) - 1;
        int iv = std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, static_cast<double>(maxv))) : 0;
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        buffer_[byte] = static_cast<uint8_t>((buffer_[byte] & ~(maxv << shift)) | (iv << shift));
        return;
    }
    const size_t bps = static_cast<size_t>(bits / 8);
    if ((i + 1) * bps > buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
    storeSample(buffer_.data() + i * bps, format_, v);
}

double ImageData::getSample(int x, int y, int c) const {
    if (formatBits(format_) < 8) {
        // Packed rows start on a byte boundary.
        const int bits = formatBits(format_);
        const size_t bit = static_cast<size_t>(y) * rowStride_ * 8 + (static_cast<size_t>(x) * channels_ + c) * bits;
        if (x < 0 || y < 0 || bit / 8 >= buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        return (buffer_[bit / 8] >> shift) & ((1 << bits) - 1);
    }
    if (x < 0 || y < 0) throw std::out_of_range(coremsg::kOutsideBuffer);
    return getSampleAt((static_cast<size_t>(y) * width_ + x) * channels_ + c);
}

void ImageData::setSample(int x, int y, int c, double v) {
    if (formatBits(format_) < 8) {
        const int bits = formatBits(format_);
        const size_t bit = static_cast<size_t>(y) * rowStride_ * 8 + (static_cast<size_t>(x) * channels_ + c) * bits;
        if (x < 0 || y < 0 || bit / 8 >= buffer_.size()) throw std::out_of_range(coremsg::kOutsideBuffer);
        const int maxv = (1 << bits) - 1;
        const int iv = std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, static_cast<double>(maxv))) : 0;
        const int shift = 8 - bits - static_cast<int>(bit % 8);
        uint8_t& b = buffer_[bit / 8];
        b = static_cast<uint8_t>((b & ~(maxv << shift)) | (iv << shift));
        return;
    }
    if (x < 0 || y < 0) throw std::out_of_range(coremsg::kOutsideBuffer);
    setSampleAt((static_cast<size_t>(y) * width_ + x) * channels_ + c, v);
}

// ---------------------------------------------------------------------------------------------
// Pixel

double Pixel::get(int i) const {
    if (!data_ || i < 0) return 0;
    if (data_->hasPalette()) {
        if (i >= data_->palette()->numChannels()) return 0;
        return data_->palette()->get(static_cast<int>(data_->getSample(x_, y_, 0)), i);
    }
    if (i >= data_->storedChannels()) return 0;
    return data_->getSample(x_, y_, i);
}

void Pixel::set(int i, double v) {
    if (!data_ || i < 0) return;
    if (data_->hasPalette()) {
        if (i == 0) data_->setSample(x_, y_, 0, v);
        return;
    }
    if (i >= data_->storedChannels()) return;
    data_->setSample(x_, y_, i, v);
}

double Pixel::r() const { return get(0); }
double Pixel::g() const {
    const int n = numChannels();
    return n == 2 ? get(0) : (n >= 3 ? get(1) : 0);
}
double Pixel::b() const {
    const int n = numChannels();
    return n == 2 ? get(0) : (n >= 3 ? get(2) : 0);
}
double Pixel::a() const {
    const int n = numChannels();
    if (n == 2) return get(1);
    if (n == 4) return get(3);
    return maxChannelValue();
}
void Pixel::setA(double v) {
    const int n = numChannels();
    if (n == 2)
        set(1, v);
    else if (n == 4)
        set(3, v);
}

void Pixel::setRgba(double r, double g, double b, double a) {
    switch (data_ ? data_->storedChannels() : 0) {
        case 1: set(0, r); break;
        case 2:
            set(0, r);
            set(1, a);
            break;
        case 3:
            set(0, r);
            set(1, g);
            set(2, b);
            break;
        case 4:
            set(0, r);
            set(1, g);
            set(2, b);
            set(3, a);
            break;
        default: break;
    }
}

bool Pixel::moveNext() {
    if (!data_) return false;
    if (++x_ >= data_->width()) {
        x_ = 0;
        ++y_;
    }
    return y_ < data_->height();
}

// ---------------------------------------------------------------------------------------------
// IccProfile

const std::vector<uint8_t>& IccProfile::decompressed() {
    if (compression == IccProfileCompression::deflate) {
        data = inflate(data, 16777216);
        compression = IccProfileCompression::none;
    }
    return data;
}

const std::vector<uint8_t>& IccProfile::compressed() {
    if (compression == IccProfileCompression::none) {
        data = deflate(data);
        compression = IccProfileCompression::deflate;
    }
    return data;
}

// ---------------------------------------------------------------------------------------------
// Image

Image::Image(int width, int height, const Options& o)
    : iccp(o.iccp),
      backgroundColor(o.backgroundColor),
      loopCount(o.loopCount),
      frameType(o.frameType),
      frameDuration(o.frameDuration) {
    if (width < 0 || height < 0)
        throw std::invalid_argument(coremsg::kInvalidDimensions + std::to_string(width) + "x" + std::to_string(height));
    std::shared_ptr<Palette> palette = o.palette;
    if (!palette && o.withPalette) {
        palette = std::make_shared<Palette>(o.format == Format::uint16 ? 65536 : 256, o.numChannels, o.paletteFormat);
    }
    data_.emplace(width, height, o.format, o.numChannels, std::move(palette));
    if (o.exif) exif_ = *o.exif;
}

Image::Image(ImageData data) : data_(std::move(data)) {}

void Image::copyMetadataFrom(const Image& o) {
    exif_ = o.exif_;
    iccp = o.iccp;
    backgroundColor = o.backgroundColor;
    loopCount = o.loopCount;
    frameType = o.frameType;
    frameDuration = o.frameDuration;
    frameIndex = o.frameIndex;
    text_ = o.text_;
    extra_ = o.extra_;
}

Image Image::from(const Image& other, bool noAnimation, bool noPixels) {
    Image out;
    if (other.data_) {
        if (noPixels) {
            const auto& d = *other.data_;
            out.data_.emplace(d.width(), d.height(), d.format(), d.storedChannels(),
                              d.palette() ? std::make_shared<Palette>(*d.palette()) : nullptr);
        } else {
            out.data_ = other.data_;
        }
    }
    out.copyMetadataFrom(other);
    if (!noAnimation) {
        for (const auto& f : other.frames_) out.addFrame(from(*f, true, noPixels));
    }
    return out;
}

Image::Image(const Image& other) : Image(from(other)) {}

Image& Image::operator=(const Image& other) {
    if (this != &other) *this = from(other);
    return *this;
}

Image& Image::addFrame(std::shared_ptr<Image> frame) {
    if (!frames_.empty() && frames_.back() == frame) return *frame;
    frame->frameIndex = numFrames();
    frames_.push_back(std::move(frame));
    return *frames_.back();
}

Image& Image::addFrame() {
    Image blank = from(*this, true, true);
    return addFrame(std::move(blank));
}

void Image::setPixel(int x, int y, const Pixel& p) {
    if (!data_) return;
    if (hasPalette() && p.hasPalette()) {
        data_->setSample(x, y, 0, p.index());
        return;
    }
    setPixelRgba(x, y, p.r(), p.g(), p.b(), p.a());
}

void Image::setPixelRgba(int x, int y, double r, double g, double b, double a) {
    if (!data_) return;
    Pixel p(&*data_, x, y);
    p.setRgba(r, g, b, a);
}

void Image::addTextData(const std::string& key, const std::string& value) {
    for (auto& kv : text_) {
        if (kv.first == key) {
            kv.second = value;
            return;
        }
    }
    text_.emplace_back(key, value);
}

void convertPixel(const Pixel& src, Format to, int n, double* out) {
    const int m = src.numChannels();
    const Format from =
        src.hasPalette() ? src.data()->palette()->format() : (src.data() ? src.data()->format() : Format::uint8);
    auto conv = [&](double v) { return convertSample(v, from, to); };
    if (n == 1) {
        out[0] = conv(std::floor(m < 3 ? src.get(0) : src.luminance()));
    } else if (n == 2) {
        double c0 = m < 3 ? src.get(0) : src.luminance();
        if (!isFloatFormat(from)) c0 = std::floor(c0);
        out[0] = conv(c0);
        out[1] = conv(m == 2 ? src.get(1) : src.a());
    } else if (m >= n) {
        for (int i = 0; i < n; ++i) out[i] = conv(src.get(i));
    } else if (m == 2) {
        const double c0 = conv(src.get(0));
        out[0] = out[1] = out[2] = c0;
        if (n == 4) out[3] = conv(src.get(1));
    } else {
        for (int i = 0; i < m; ++i) out[i] = conv(src.get(i));
        const double c0 = m >= 1 ? out[0] : 0;
        for (int i = m; i < n; ++i) out[i] = i == 3 ? formatMaxValue(to) : (m == 1 ? c0 : 0);
    }
}

Image Image::convert(std::optional<Format> format, std::optional<int> numChannels) const {
    const Format tf = format.value_or(this->format());
    const int tn = numChannels.value_or(this->numChannels());
    if (tf == this->format() && tn == this->numChannels() && !hasPalette()) return from(*this);

    auto convertFrame = [&](const Image& f) {
        Image out;
        if (f.data_) {
            out.data_.emplace(f.width(), f.height(), tf, tn);
            const int w = f.width(), h = f.height();
            ImageData& dst = *out.data_;
            const ImageData& srcData = *f.data_;
            const bool fast8 = srcData.format() == Format::uint8 && tf == Format::uint8 && !srcData.hasPalette();
            double px[4];
            Pixel sp(const_cast<ImageData*>(&srcData), 0, 0);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    sp.setPosition(x, y);
                    convertPixel(sp, tf, tn, px);
                    if (fast8) {
                        uint8_t* d = dst.row(y) + static_cast<size_t>(x) * tn;
                        for (int c = 0; c < tn; ++c) d[c] = static_cast<uint8_t>(static_cast<int>(px[c]));
                    } else {
                        for (int c = 0; c < tn; ++c) dst.setSample(x, y, c, px[c]);
                    }
                }
            }
        }
        out.exif_ = f.exif_;
        out.iccp = f.iccp;
        out.backgroundColor = f.backgroundColor;
        out.frameType = f.frameType;
        out.loopCount = f.loopCount;
        out.frameDuration = f.frameDuration;
        out.text_ = f.text_;
        return out;
    };
    Image result = convertFrame(*this);
    for (const auto& f : frames_) result.addFrame(convertFrame(*f));
    return result;
}

}  // namespace img
