#include "image/formats/gif/gif_decoder.h"

#include <array>
#include <cstring>

#include "image/util/byte_reader.h"

namespace img {

namespace {

void skipSubBlocks(ByteReader& in) {
    while (true) {
        const uint8_t n = in.readByte();
        if (n == 0) return;
        in.skip(n);
    }
}

GifColorMap readColorMap(ByteReader& in, int bits) {
    GifColorMap map;
    map.numColors = 1 << bits;
    const auto table = in.readBytes(static_cast<size_t>(map.numColors) * 3);
    map.rgb.assign(table.begin(), table.end());
    return map;
}

// Reads the LZW code stream (GIF89a Appendix F) of one image into `out` (width x height indices,
// rows in `rowOrder`). An invalid code or the end of the data stops decoding; what was decoded stays.
void decodeLzw(ByteReader in, ImageData& out, const std::vector<int>& rowOrder) {
    const int width = out.width();
    const size_t total = static_cast<size_t>(width) * rowOrder.size();
    if (total == 0) return;
    size_t written = 0;
    auto emit = [&](uint8_t v) {
        const size_t row = written / static_cast<size_t>(width);
        const size_t col = written % static_cast<size_t>(width);
        out.row(rowOrder[row])[col] = v;
        ++written;
    };

    int minCodeSize = 0;
    try {
        minCodeSize = in.readByte();
    } catch (const std::out_of_range&) {
        return;
    }
    if (minCodeSize < 1 || minCodeSize > 11) return;

    constexpr int kMaxCodes = 4096;
    std::array<uint16_t, kMaxCodes> prefix{};
    std::array<uint8_t, kMaxCodes> suffix{};
    std::array<uint8_t, kMaxCodes> first{};
    std::array<uint16_t, kMaxCodes> length{};
    std::array<uint8_t, kMaxCodes> stack{};

    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    for (int i = 0; i < clearCode; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }
    int codeSize = minCodeSize + 1;
    int next = clearCode + 2;
    int prev = -1;

    uint32_t bits = 0;
    int bitCount = 0;
    size_t blockLeft = 0;
    bool dataEnded = false;
    auto nextByte = [&](uint8_t& b) -> bool {
        if (dataEnded) return false;
        if (blockLeft == 0) {
            if (in.isEOS()) return dataEnded = true, false;
            blockLeft = in.readByte();
            if (blockLeft == 0) return dataEnded = true, false;
        }
        if (in.isEOS()) return dataEnded = true, false;
        b = in.readByte();
        --blockLeft;
        return true;
    };

    while (written < total) {
        while (bitCount < codeSize) {
            uint8_t b;
            if (!nextByte(b)) return;
            bits |= uint32_t(b) << bitCount;
            bitCount += 8;
        }
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;

        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            next = clearCode + 2;
            prev = -1;
            continue;
        }
        if (code == endCode) return;

        const int emitCode = code;
        if (prev < 0) {
            if (code >= clearCode) return;
        } else if (code < next) {
            if (next < kMaxCodes) {
                prefix[next] = static_cast<uint16_t>(prev);
                suffix[next] = first[code];
                first[next] = first[prev];
                length[next] = static_cast<uint16_t>(length[prev] + 1);
                ++next;
            }
        } else if (code == next && next < kMaxCodes) {
            // The KwKwK case: the code being defined is the previous string plus its own first byte.
            prefix[next] = static_cast<uint16_t>(prev);
            suffix[next] = first[prev];
            first[next] = first[prev];
            length[next] = static_cast<uint16_t>(length[prev] + 1);
            ++next;
        } else {
            return;
        }

        // Unwind the string of emitCode.
        int len = length[emitCode];
        int c = emitCode;
        for (int i = len - 1; i >= 0; --i) {
            stack[i] = suffix[c];
            c = prefix[c];
        }
        for (int i = 0; i < len && written < total; ++i) emit(stack[i]);

        if (next == (1 << codeSize) && codeSize < 12) ++codeSize;
        prev = code;
    }
}

std::vector<int> rowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    constexpr int starts[4] = {0, 4, 2, 1};
    constexpr int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < height; y += steps[pass]) order.push_back(y);
    return order;
}

}  // namespace

std::shared_ptr<Palette> GifColorMap::toPalette() const {
    auto palette = std::make_shared<Palette>(numColors, transparent >= 0 ? 4 : 3);
    for (int i = 0; i < numColors; ++i) {
        palette->set(i, 0, rgb[i * 3]);
        palette->set(i, 1, rgb[i * 3 + 1]);
        palette->set(i, 2, rgb[i * 3 + 2]);
        if (transparent >= 0) palette->set(i, 3, i == transparent ? 0 : 255);
    }
    return palette;
}

int GifColorMap::findColor(int r, int g, int b, int a) const {
    if (a == 0 && transparent >= 0) return transparent;
    auto alphaOf = [&](int i) { return transparent >= 0 && i == transparent ? 0 : 255; };
    for (int i = 0; i < numColors; ++i)
        if (rgb[i * 3] == r && rgb[i * 3 + 1] == g && rgb[i * 3 + 2] == b && alphaOf(i) == a) return i;
    int best = 0;
    int64_t bestDistance = -1;
    for (int i = 0; i < numColors; ++i) {
        const int dr = rgb[i * 3] - r, dg = rgb[i * 3 + 1] - g, db = rgb[i * 3 + 2] - b, da = alphaOf(i) - a;
        const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db + int64_t(da) * da;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

bool GifDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6) return false;
    if (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0) return false;
    if (bytes.size() < 13) return false;
    const uint8_t packed = bytes[10];
    const size_t table = (packed & 0x80) ? size_t(3) << ((packed & 7) + 1) : 0;
    return bytes.size() >= 13 + table;
}

bool GifDecoder::startDecode(std::span<const uint8_t> bytes) {
    return guardDecode([&]() -> bool {
        bytes_ = bytes;
        frames_.clear();
        globalMap_.reset();
        loopCount_ = 0;
        if (bytes.size() < 6 ||
            (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
            return false;
        ByteReader in(bytes, false);
        in.skip(6);
        screenWidth_ = in.readUint16();
        screenHeight_ = in.readUint16();
        checkPixels(screenWidth_, screenHeight_, maxPixels, true);
        const uint8_t packed = in.readByte();
        backgroundIndex_ = in.readByte();
        in.skip(1);  // pixel aspect ratio
        if (packed & 0x80) globalMap_ = readColorMap(in, (packed & 7) + 1);

        // Values of a control extension not directly followed by an image apply to later images
        // that have none of their own.
        int delay = 0, disposal = 0, transparent = -1;

        auto readImage = [&](int frameDelay, int frameDisposal, int frameTransparent) {
            FrameInfo f;
            f.x = in.readUint16();
            f.y = in.readUint16();
            f.width = in.readUint16();
            f.height = in.readUint16();
            const uint8_t p = in.readByte();
            f.interlaced = (p & 0x40) != 0;
            if (p & 0x80) f.colorMap = readColorMap(in, (p & 7) + 1);
            f.delay = frameDelay;
            f.disposal = frameDisposal;
            f.transparent = frameTransparent;
            if (frameTransparent >= 0) {
                if (!f.colorMap && globalMap_) f.colorMap = globalMap_;
                if (f.colorMap) f.colorMap->transparent = frameTransparent;
            }
            f.dataPosition = in.position();
            frames_.push_back(std::move(f));
            in.skip(1);  // LZW minimum code size
            skipSubBlocks(in);
        };

        try {
            while (!in.isEOS()) {
                const uint8_t block = in.readByte();
                if (block == 0x3B) break;
                if (block == 0x2C) {
                    readImage(delay, disposal, transparent);
                } else if (block == 0x21) {
                    const uint8_t label = in.readByte();
                    if (label == 0xFF) {
                        const uint8_t size = in.readByte();
                        const std::string id = in.readString(size);
                        if (id == "NETSCAPE2.0") {
                            const uint8_t n = in.readByte();
                            if (n == 3) {
                                const uint8_t sub = in.readByte();
                                const uint16_t loops = in.readUint16();
                                if (sub == 1) loopCount_ = loops;
                            } else if (n != 0) {
                                in.skip(n);
                            }
                            if (n != 0) skipSubBlocks(in);
                        } else {
                            skipSubBlocks(in);
                        }
                    } else if (label == 0xF9) {
                        const uint8_t size = in.readByte();
                        ByteReader gce = in.readSubReader(size);
                        const uint8_t p = gce.readByte();
                        const int gDelay = gce.readUint16();
                        const int gTransparentIndex = gce.readByte();
                        skipSubBlocks(in);
                        const int gDisposal = (p >> 2) & 7;
                        const int gTransparent = (p & 1) ? gTransparentIndex : -1;
                        if (!in.isEOS() && in.peekByte() == 0x2C) {
                            in.skip(1);
                            readImage(gDelay, gDisposal, gTransparent);
                        } else {
                            delay = gDelay;
                            disposal = gDisposal;
                            transparent = gTransparent;
                        }
                    } else {
                        skipSubBlocks(in);
                    }
                }
                // Any other byte is skipped.
            }
        } catch (const std::out_of_range&) {
            // A cut file keeps the frames found so far.
        }
        return true;
    });
}

std::optional<Image> GifDecoder::decodeFrame(int index) {
    return guardDecode([&]() -> std::optional<Image> {
        if (index < 0 || static_cast<size_t>(index) >= frames_.size()) return std::nullopt;
        const FrameInfo& f = frames_[index];
        if (f.x + f.width > screenWidth_ || f.y + f.height > screenHeight_) return std::nullopt;
        std::shared_ptr<Palette> palette;
        if (f.colorMap) {
            palette = f.colorMap->toPalette();
        } else if (globalMap_) {
            palette = globalMap_->toPalette();
        } else {
            // No colour table at all: grey levels.
            palette = std::make_shared<Palette>(256, 3);
            for (int i = 0; i < 256; ++i) palette->setRgba(i, i, i, i);
        }
        ImageData pixels(f.width, f.height, Format::uint8, 1, palette);
        ByteReader in(bytes_, false);
        in.setPosition(f.dataPosition);
        decodeLzw(in, pixels, rowOrder(f.height, f.interlaced));
        Image image(std::move(pixels));
        image.frameDuration = f.delay * 10;
        return image;
    });
}

std::optional<Image> GifDecoder::decode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    return guardDecode([&]() -> std::optional<Image> {
        if (!startDecode(bytes)) return std::nullopt;
        if (frame) return decodeFrame(*frame);
        if (frames_.empty()) return std::nullopt;
        if (frames_.size() == 1) {
            auto image = decodeFrame(0);
            if (image) image->loopCount = loopCount_;
            return image;
        }
        return decodeAnimation();
    });
}

std::optional<Image> GifDecoder::decodeAnimation() {
    PixelBudget budget(maxPixels);
    for (size_t i = 0; i < frames_.size(); ++i) budget.add(screenWidth_, screenHeight_);

    std::optional<Image> result;
    for (size_t i = 0; i < frames_.size(); ++i) {
        auto frame = guardDecode([&] { return decodeFrame(static_cast<int>(i)); });
        if (!frame) return std::nullopt;
        const FrameInfo& info = frames_[i];
        if (!result) {
            result = std::move(*frame);
            result->loopCount = loopCount_;
            continue;
        }
        const Image& last = result->frame(result->numFrames() - 1);
        if (frame->width() == last.width() && frame->height() == last.height() && info.x == 0 && info.y == 0 &&
            info.disposal == 2) {
            result->addFrame(std::move(*frame));
            continue;
        }

        const GifColorMap* map = info.colorMap ? &*info.colorMap : (globalMap_ ? &*globalMap_ : nullptr);
        const Palette& framePalette = *frame->palette();
        ImageData canvas(last.width(), last.height(), Format::uint8, 1,
                         std::make_shared<Palette>(framePalette));
        if (info.disposal == 2) {
            const int fill = info.transparent >= 0 ? info.transparent : backgroundIndex_;
            std::memset(canvas.bytes(), fill, canvas.byteSize());
        } else if (info.disposal != 3 && map) {
            // Carry the last frame over, each colour as its nearest entry of this frame's map. Frames
            // without a map of their own do the same (the previous picture stays visible around the
            // frame's rectangle), which for a shared global map keeps every colour.
            // Entries are looked up only for indices that occur, so tiny frames stay cheap.
            const Palette* lastPalette = last.palette();
            std::array<int, 256> lut;
            lut.fill(-1);
            auto mapIndex = [&](int c) {
                if (lut[c] < 0) {
                    int r = c, g = c, b = c, a = 255;
                    if (lastPalette) {
                        r = static_cast<int>(lastPalette->get(c, 0));
                        g = static_cast<int>(lastPalette->get(c, 1));
                        b = static_cast<int>(lastPalette->get(c, 2));
                        a = static_cast<int>(lastPalette->get(c, 3));
                        if (lastPalette->numChannels() < 3) g = b = r;
                    }
                    lut[c] = map->numColors > 0 ? map->findColor(r, g, b, a) : 0;
                }
                return static_cast<uint8_t>(lut[c]);
            };
            const uint8_t* src = last.bytes();
            uint8_t* dst = canvas.bytes();
            const size_t n = std::min(canvas.byteSize(), last.data()->byteSize());
            for (size_t p = 0; p < n; ++p) dst[p] = mapIndex(src[p]);
        }

        // Opaque pixels of the frame go on at its offset, clipped to the canvas.
        std::array<bool, 256> opaque{};
        for (int c = 0; c < 256; ++c) opaque[c] = framePalette.get(c, 3) != 0;
        const int cw = canvas.width(), ch = canvas.height();
        for (int y = 0; y < frame->height(); ++y) {
            const int ty = info.y + y;
            if (ty < 0 || ty >= ch) continue;
            const uint8_t* src = frame->data()->row(y);
            uint8_t* dst = canvas.row(ty);
            for (int x = 0; x < frame->width(); ++x) {
                const int tx = info.x + x;
                if (tx >= cw) break;
                if (opaque[src[x]]) dst[tx] = src[x];
            }
        }
        Image added(std::move(canvas));
        added.frameDuration = frame->frameDuration;
        result->addFrame(std::move(added));
    }
    return result;
}

}  // namespace img
