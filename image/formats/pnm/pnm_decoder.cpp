/*
 * Decodes Netpbm images in two steps. doStartDecode tokenises the text header (magic, width,
 * height and, except for P1, a maximum value) and stores the kind, size, maximum and sample offset
 * in members. doDecodeFrame then reads frame 0 from that offset, either as binary samples (P5, P6)
 * or as decimal or bit tokens (P1 to P3). It stores them in an image whose sample format is the
 * narrowest that holds the maximum, rescaling when the ranges differ. doDecode runs both steps in
 * order.
 */
#include "image/formats/pnm/pnm_decoder.h"

#include <cctype>
#include <cstring>
#include <string>

#include "image/formats/pnm/pnm_messages.h"

namespace img {

namespace {

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Header tokeniser: whitespace separates tokens, "#" starts a comment up to the end of the line.
class Tokens {
public:
    Tokens(std::span<const uint8_t> b, size_t pos) : b_(b), pos_(pos) {}
    size_t pos() const { return pos_; }

    void skipSpaceAndComments() {
        while (pos_ < b_.size()) {
            if (isSpace(b_[pos_])) {
                ++pos_;
            } else if (b_[pos_] == '#') {
                while (pos_ < b_.size() && b_[pos_] != '\n' && b_[pos_] != '\r') ++pos_;
            } else {
                break;
            }
        }
    }

    std::string token() {
        skipSpaceAndComments();
        std::string t;
        // Stopping at '#' lets a comment directly after a token end it; the 32-character cap keeps
        // a junk header from growing the string without bound.
        while (pos_ < b_.size() && !isSpace(b_[pos_]) && b_[pos_] != '#' && t.size() < 32)
            t.push_back(char(b_[pos_++]));
        return t;
    }

    // Unsigned decimal; -1 when there is none.
    int64_t number() {
        skipSpaceAndComments();
        // -1 marks "no digits"; the first digit turns it into 0 before accumulating.
        int64_t v = -1;
        while (pos_ < b_.size() && std::isdigit(b_[pos_])) {
            v = (v < 0 ? 0 : v) * 10 + (b_[pos_++] - '0');
            // -2 means the value passed 2^31-1, so callers can tell overflow (-2) from absence
            // (-1).
            if (v > 0x7FFFFFFF) return -2;
        }
        return v;
    }

    // One P1 digit: the format allows them without separators.
    int bit() {
        skipSpaceAndComments();
        if (pos_ >= b_.size()) return -1;
        const uint8_t c = b_[pos_++];
        // Any other byte, or the end of data, yields -1, which the caller reports as truncation.
        return c == '0' ? 0 : (c == '1' ? 1 : -1);
    }

private:
    std::span<const uint8_t> b_;
    size_t pos_;
};

Format formatForMax(int maxValue) {
    // Picks the narrowest format that covers maxValue: 15 gives uint4, 255 gives uint8 and 1000
    // gives uint16.
    if (maxValue < 2) return Format::uint1;
    if (maxValue < 4) return Format::uint2;
    if (maxValue < 16) return Format::uint4;
    if (maxValue < 256) return Format::uint8;
    return Format::uint16;
}

}  // namespace

bool PnmDecoder::isValidFile(std::span<const uint8_t> bytes) {
    Tokens t(bytes, 0);
    const std::string first = t.token();
    return first == "P1" || first == "P2" || first == "P3" || first == "P5" || first == "P6";
}

bool PnmDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    Tokens t(bytes, 0);
    const std::string magic = t.token();
    // P4 and other tokens return false rather than throw, so the input is simply not decoded here.
    if (magic.size() != 2 || magic[0] != 'P' || magic[1] < '1' || magic[1] > '6' || magic[1] == '4') return false;
    kind_ = magic[1] - '0';
    const int64_t w = t.number();
    const int64_t h = t.number();
    // -1 means the header ended before a number; an overflow (-2) falls through to the
    // invalid-dimensions message.
    if (w == -1 || h == -1) throw ImageException(pnmmsg::kTruncated);
    if (w < 0 || h < 0) throw ImageException(coremsg::kInvalidDimensions + std::to_string(w) + "x" + std::to_string(h));
    checkPixels(w, h, maxPixels);
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    // P1 has no maximum in its header, and 1 matches its 0/1 samples.
    maxValue_ = 1;
    if (kind_ != 1) {
        const int64_t m = t.number();
        if (m == -1) throw ImageException(pnmmsg::kTruncated);
        if (m < 1 || m > 65535) throw ImageException(pnmmsg::kInvalidMaxValue + std::to_string(m));
        maxValue_ = static_cast<int>(m);
    }
    pos_ = t.pos();
    // Raw formats: exactly one whitespace byte separates the header from the samples.
    if (kind_ == 5 || kind_ == 6) {
        if (pos_ >= bytes.size()) throw ImageException(pnmmsg::kTruncated);
        ++pos_;
    }
    return true;
}

std::optional<Image> PnmDecoder::doDecodeFrame(int index) {
    if (index != 0 || kind_ == 0) return std::nullopt;
    const int channels = (kind_ == 3 || kind_ == 6) ? 3 : 1;
    const Format format = kind_ == 1 ? Format::uint1 : formatForMax(maxValue_);
    // Samples are scaled to the chosen format's range, so a maximum such as 1000 is not shown dark.
    const double fmtMax = formatMaxValue(format);
    // Scaling is skipped only when the header maximum already equals the format's top value.
    const bool scale = kind_ != 1 && maxValue_ != static_cast<int>(fmtMax);
    const size_t samples = static_cast<size_t>(width_) * height_ * channels;

    if (kind_ == 5 || kind_ == 6) {
        const size_t bps = maxValue_ < 256 ? 1 : 2;
        // This subtraction cannot wrap, because pos_ never exceeds the data size after
        // doStartDecode.
        if (bytes_.size() - pos_ < samples * bps) throw ImageException(pnmmsg::kTruncated);
    } else {
        // Plain formats need at least one byte per sample.
        if (bytes_.size() - pos_ < samples) throw ImageException(pnmmsg::kTruncated);
    }

    Image image(width_, height_, {.format = format, .numChannels = channels});
    ImageData& d = *image.data();
    auto put = [&](size_t i, int v) {
        // Plain files can hold numbers above the maximum, so values are clamped first to keep the
        // scaled result in range.
        if (v > maxValue_) v = maxValue_;
        // This is v·fmtMax/maxValue in integers, rounded half up. For example, with fmtMax 255,
        // maxValue 100 and v 50 it computes (25500+100)/200 = 128.
        const double s =
            scale ? static_cast<double>((static_cast<int64_t>(v) * static_cast<int64_t>(fmtMax) * 2 + maxValue_) /
                                        (2 * maxValue_))
                  : v;
        // i counts samples in row-major, channel-interleaved order, so i / channels is the pixel
        // index.
        const size_t x = (i / channels) % static_cast<size_t>(width_);
        const size_t y = (i / channels) / static_cast<size_t>(width_);
        d.setSample(static_cast<int>(x), static_cast<int>(y), static_cast<int>(i % channels), s);
    };

    if (kind_ == 5 || kind_ == 6) {
        const uint8_t* p = bytes_.data() + pos_;
        if (format == Format::uint8 && !scale) {
            std::memcpy(d.bytes(), p, samples);
        } else if (maxValue_ < 256) {
            for (size_t i = 0; i < samples; ++i) put(i, p[i]);
        } else if (format == Format::uint16 && !scale) {
            uint8_t* out = d.bytes();
            for (size_t i = 0; i < samples; ++i) {
                // Raw 16-bit samples are big-endian; they are rebuilt and stored in native order.
                const uint16_t v = static_cast<uint16_t>(p[2 * i] << 8 | p[2 * i + 1]);
                std::memcpy(out + 2 * i, &v, 2);
            }
        } else {
            for (size_t i = 0; i < samples; ++i) put(i, p[2 * i] << 8 | p[2 * i + 1]);
        }
    } else {
        Tokens t(bytes_, pos_);
        for (size_t i = 0; i < samples; ++i) {
            if (kind_ == 1) {
                const int b = t.bit();
                if (b < 0) throw ImageException(pnmmsg::kTruncated);
                // A 0 digit stores 1 and a 1 digit stores 0 in the uint1 image.
                put(i, 1 - b);  // PBM: 1 is black
            } else {
                const int64_t v = t.number();
                if (v < 0) throw ImageException(pnmmsg::kTruncated);
                // Values above 65535 are capped before the int conversion; put then caps them
                // again at maxValue_.
                put(i, static_cast<int>(std::min<int64_t>(v, 65535)));
            }
        }
    }
    return image;
}

std::optional<Image> PnmDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    // A false start (not this format) gives no image instead of an exception; the frame defaults
    // to 0, the only one decoded.
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
