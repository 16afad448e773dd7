#include "image/formats/gif/gif_decoder.h"

#include <algorithm>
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

// A canvas pixel holds the bytes R, G, B, A in memory order. Alpha is 255 or 0: a transparent
// pixel keeps the colour of the transparent entry that cleared it. kSkip (alpha 1) never occurs.
uint32_t packRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}
const uint32_t kSkip = packRgba(0, 0, 0, 1);
const uint32_t kAlpha = packRgba(0, 0, 0, 255);

size_t pixelAt(int x, int y, int width) { return static_cast<size_t>(y) * static_cast<size_t>(width) + x; }

// The colours of one frame's palette: what each index draws (kSkip for the transparent entry and
// for indices past the colour table, which leave the canvas as it is) and the transparent colour
// with which the screen starts and disposal to background clears.
struct FrameColors {
    std::array<uint32_t, 256> draw{};
    int transparent = -1;
    uint32_t clear = 0;

    bool operator==(const FrameColors&) const = default;

    FrameColors() = default;
    explicit FrameColors(const Palette& palette) {
        for (int c = 0; c < 256; ++c) {
            const uint32_t rgb =
                packRgba(static_cast<uint8_t>(palette.get(c, 0)), static_cast<uint8_t>(palette.get(c, 1)),
                         static_cast<uint8_t>(palette.get(c, 2)), 0);
            if (c >= palette.numColors()) {
                draw[c] = kSkip;
            } else if (palette.get(c, 3) == 0) {
                draw[c] = kSkip;
                if (transparent < 0) {
                    transparent = c;
                    clear = rgb;
                }
            } else {
                draw[c] = rgb | kAlpha;
            }
        }
    }
};

// Exact colour -> index lookup over one palette: open addressing, twice as many slots as colours.
class PaletteIndex {
public:
    explicit PaletteIndex(const FrameColors& colors) {
        keys_.fill(kSkip);
        if (colors.transparent >= 0) insert(colors.clear, colors.transparent);
        for (int c = 0; c < 256; ++c)
            if (colors.draw[c] != kSkip) insert(colors.draw[c], c);
    }
    // The index of an exact colour, or -1.
    int find(uint32_t word) const {
        for (size_t slot = hash(word);; slot = (slot + 1) & (kSlots - 1)) {
            if (keys_[slot] == word) return values_[slot];
            if (keys_[slot] == kSkip) return -1;
        }
    }

private:
    static constexpr size_t kSlots = 512;
    static size_t hash(uint32_t word) { return (word * 0x9E3779B1u) >> 23; }
    void insert(uint32_t word, int index) {  // the first of equal entries stays
        size_t slot = hash(word);
        while (keys_[slot] != kSkip && keys_[slot] != word) slot = (slot + 1) & (kSlots - 1);
        if (keys_[slot] == word) return;
        keys_[slot] = word;
        values_[slot] = static_cast<uint8_t>(index);
    }
    std::array<uint32_t, kSlots> keys_;
    std::array<uint8_t, kSlots> values_{};
};

// The logical screen in full colour, with the same picture as indices into the palette of the
// frames drawn last while every pixel has an exact entry there. The indices let a run of frames
// with one palette stay indexed without looking colours up, and a change of palette look up each
// old entry once.
class GifCanvas {
public:
    GifCanvas(int width, int height) : width_(width), height_(height) {}

    // Draws one frame (inside the screen) at (x, y) and returns the screen as a frame: indexed by
    // the frame's own palette when every pixel is one of its colours, otherwise RGBA, or RGB when
    // nothing is transparent. `disposal` then applies to the rectangle.
    Image compose(const Image& frame, int x, int y, int disposal) {
        const FrameColors colors(*frame.palette());
        const int fw = frame.width(), fh = frame.height();
        if (!started_) {
            // The screen starts transparent, in the first frame's transparent colour.
            started_ = true;
            words_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), colors.clear);
            indices_.assign(words_.size(), static_cast<uint8_t>(std::max(colors.transparent, 0)));
            indexed_ = colors.transparent >= 0;
            indexColors_ = colors;
        }
        const bool same = indexed_ && colors == indexColors_;
        auto wordRow = [&](int row) { return words_.data() + pixelAt(x, y + row, width_); };
        auto indexRow = [&](int row) { return indices_.data() + pixelAt(x, y + row, width_); };
        const size_t rectWords = static_cast<size_t>(fw) * static_cast<size_t>(fh);

        bool savedIndices = false;
        if (disposal == 3 && rectWords > 0) {
            savedWords_.resize(rectWords);
            for (int r = 0; r < fh; ++r) std::copy_n(wordRow(r), fw, savedWords_.data() + pixelAt(0, r, fw));
            savedIndices = same;
            if (same) {
                savedIndices_.resize(rectWords);
                for (int r = 0; r < fh; ++r) std::copy_n(indexRow(r), fw, savedIndices_.data() + pixelAt(0, r, fw));
            }
        }

        for (int r = 0; r < fh; ++r) {
            const uint8_t* src = frame.data()->row(r);
            uint32_t* dst = wordRow(r);
            if (same) {
                uint8_t* idx = indexRow(r);
                for (int c = 0; c < fw; ++c) {
                    const uint32_t word = colors.draw[src[c]];
                    if (word != kSkip) dst[c] = word, idx[c] = src[c];
                }
            } else {
                for (int c = 0; c < fw; ++c) {
                    const uint32_t word = colors.draw[src[c]];
                    if (word != kSkip) dst[c] = word;
                }
            }
        }
        if (!same) reindex(frame, x, y, colors);

        Image composed = indexed_ ? indexedFrame(frame.data()->palettePtr()) : directFrame();

        if (disposal == 2) {
            for (int r = 0; r < fh; ++r) std::fill_n(wordRow(r), fw, colors.clear);
            if (indexed_ && colors.transparent >= 0) {
                for (int r = 0; r < fh; ++r) std::fill_n(indexRow(r), fw, static_cast<uint8_t>(colors.transparent));
            } else if (rectWords > 0) {
                indexed_ = false;
            }
        } else if (disposal == 3 && rectWords > 0) {
            for (int r = 0; r < fh; ++r) std::copy_n(savedWords_.data() + pixelAt(0, r, fw), fw, wordRow(r));
            if (indexed_ && savedIndices) {
                for (int r = 0; r < fh; ++r) std::copy_n(savedIndices_.data() + pixelAt(0, r, fw), fw, indexRow(r));
            } else {
                indexed_ = false;
            }
        }
        return composed;
    }

private:
    // Indices of the whole screen in the palette of `colors`: what the frame drew keeps its own
    // index, every other pixel is looked up (through its old index when the screen was indexed).
    void reindex(const Image& frame, int x, int y, const FrameColors& colors) {
        const PaletteIndex lookup(colors);
        std::array<int, 256> fromOld;
        if (indexed_) {
            for (int k = 0; k < 256; ++k) {
                const uint32_t word = k == indexColors_.transparent ? indexColors_.clear : indexColors_.draw[k];
                fromOld[k] = word == kSkip ? -1 : lookup.find(word);
            }
        }
        const bool useOld = indexed_;
        indexed_ = false;
        const int fw = frame.width(), x1 = x + fw, y1 = y + frame.height();
        // Every pixel not drawn by the frame: false when one has no entry.
        auto others = [&](const uint32_t* words, uint8_t* idx, int from, int to) {
            for (int col = from; col < to; ++col) {
                const int index = useOld ? fromOld[idx[col]] : lookup.find(words[col]);
                if (index < 0) return false;
                idx[col] = static_cast<uint8_t>(index);
            }
            return true;
        };
        for (int row = 0; row < height_; ++row) {
            const uint32_t* words = words_.data() + pixelAt(0, row, width_);
            uint8_t* idx = indices_.data() + pixelAt(0, row, width_);
            if (row < y || row >= y1) {
                if (!others(words, idx, 0, width_)) return;
                continue;
            }
            if (!others(words, idx, 0, x) || !others(words, idx, x1, width_)) return;
            const uint8_t* src = frame.data()->row(row - y);
            for (int col = x; col < x1; ++col) {
                const uint8_t s = src[col - x];
                if (colors.draw[s] != kSkip) {
                    idx[col] = s;
                } else if (!others(words, idx, col, col + 1)) {
                    return;
                }
            }
        }
        indexed_ = true;
        indexColors_ = colors;
    }

    Image indexedFrame(const std::shared_ptr<Palette>& palette) const {
        ImageData data(width_, height_, Format::uint8, 1, palette);
        std::copy(indices_.begin(), indices_.end(), data.bytes());
        return Image(std::move(data));
    }

    Image directFrame() const {
        const bool opaque =
            std::all_of(words_.begin(), words_.end(), [](uint32_t word) { return (word & kAlpha) == kAlpha; });
        ImageData data(width_, height_, Format::uint8, opaque ? 3 : 4);
        uint8_t* d = data.bytes();
        if (opaque) {
            for (uint32_t word : words_) {
                std::memcpy(d, &word, 3);
                d += 3;
            }
        } else if (!words_.empty()) {
            std::memcpy(d, words_.data(), words_.size() * 4);
        }
        return Image(std::move(data));
    }

    int width_;
    int height_;
    bool started_ = false;
    std::vector<uint32_t> words_;
    std::vector<uint8_t> indices_;
    bool indexed_ = false;  // indices_ holds every pixel as its entry of indexColors_
    FrameColors indexColors_{};
    std::vector<uint32_t> savedWords_;
    std::vector<uint8_t> savedIndices_;
};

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

bool GifDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6) return false;
    if (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0) return false;
    if (bytes.size() < 13) return false;
    const uint8_t packed = bytes[10];
    const size_t table = (packed & 0x80) ? size_t(3) << ((packed & 7) + 1) : 0;
    return bytes.size() >= 13 + table;
}

bool GifDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    file_ = File{};
    file_.bytes = bytes;
    if (bytes.size() < 6 ||
        (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
        return false;
    ByteReader in(bytes, false);
    in.skip(6);
    file_.screenWidth = in.readUint16();
    file_.screenHeight = in.readUint16();
    checkPixels(file_.screenWidth, file_.screenHeight, maxPixels, true);
    const uint8_t packed = in.readByte();
    file_.backgroundIndex = in.readByte();
    in.skip(1);  // pixel aspect ratio
    if (packed & 0x80) file_.globalMap = readColorMap(in, (packed & 7) + 1);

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
            if (!f.colorMap && file_.globalMap) f.colorMap = file_.globalMap;
            if (f.colorMap) f.colorMap->transparent = frameTransparent;
        }
        f.dataPosition = in.position();
        in.skip(1);  // LZW minimum code size
        // An image without one byte of coded data (a cut file) is no frame: nothing is
        // allocated for it.
        if (!in.isEOS() && in.peekByte() != 0) file_.frames.push_back(std::move(f));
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
                            if (sub == 1) file_.loopCount = loops;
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
}

std::optional<Image> GifDecoder::doDecodeFrame(int index) {
    if (index < 0 || static_cast<size_t>(index) >= file_.frames.size()) return std::nullopt;
    const FrameInfo& f = file_.frames[index];
    if (f.x + f.width > file_.screenWidth || f.y + f.height > file_.screenHeight) return std::nullopt;
    std::shared_ptr<Palette> palette;
    if (f.colorMap) {
        palette = f.colorMap->toPalette();
    } else if (file_.globalMap) {
        palette = file_.globalMap->toPalette();
    } else {
        // No colour table at all: grey levels.
        palette = std::make_shared<Palette>(256, 3);
        for (int i = 0; i < 256; ++i) palette->setRgba(i, i, i, i);
    }
    ImageData pixels(f.width, f.height, Format::uint8, 1, palette);
    ByteReader in(file_.bytes, false);
    in.setPosition(f.dataPosition);
    decodeLzw(in, pixels, rowOrder(f.height, f.interlaced));
    Image image(std::move(pixels));
    image.frameDuration = f.delay * 10;
    return image;
}

std::optional<Image> GifDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    if (frame) return decodeFrame(*frame);
    if (file_.frames.empty()) return std::nullopt;
    if (file_.frames.size() == 1) {
        auto image = decodeFrame(0);
        if (image) image->loopCount = file_.loopCount;
        return image;
    }
    return decodeAnimation();
}

std::optional<Image> GifDecoder::decodeAnimation() {
    PixelBudget budget(maxPixels);
    for (size_t i = 0; i < file_.frames.size(); ++i) budget.add(file_.screenWidth, file_.screenHeight);

    // Each frame is drawn onto what its predecessors left and then disposed of (GIF89a, Graphic
    // Control Extension): 2 clears its rectangle, 3 restores what the rectangle held before it.
    GifCanvas canvas(file_.screenWidth, file_.screenHeight);
    std::optional<Image> result;
    for (size_t i = 0; i < file_.frames.size(); ++i) {
        auto frame = decodeFrame(static_cast<int>(i));
        if (!frame) return std::nullopt;
        const FrameInfo& info = file_.frames[i];
        Image composed = canvas.compose(*frame, info.x, info.y, info.disposal);
        composed.frameDuration = frame->frameDuration;
        if (!result) {
            result = std::move(composed);
            result->loopCount = file_.loopCount;
        } else {
            result->addFrame(std::move(composed));
        }
    }
    return result;
}

}  // namespace img
