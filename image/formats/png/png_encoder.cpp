#include "image/formats/png/png_encoder.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <stdexcept>

#include "image/formats/decoder.h"
#include "image/formats/formats.h"
#include "image/formats/png/neural_quantizer.h"

namespace img {

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Decodes UTF-8 into code points; nothing on malformed input.
std::optional<std::vector<uint32_t>> codePoints(const std::string& s) {
    std::vector<uint32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            return std::nullopt;
        }
        if (extra > 0 && i + extra >= s.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const uint8_t d = static_cast<uint8_t>(s[i + k]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = cp << 6 | (d & 0x3F);
        }
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

// ISO 8859-1 bytes of a text; nothing when a character does not fit.
std::optional<std::vector<uint8_t>> latin1(const std::string& s) {
    auto cps = codePoints(s);
    if (!cps) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(cps->size());
    for (uint32_t cp : *cps) {
        if (cp > 255) return std::nullopt;
        out.push_back(static_cast<uint8_t>(cp));
    }
    return out;
}

// A PNG keyword: 1..79 Latin-1 printable characters, no leading, trailing or double spaces.
std::optional<std::vector<uint8_t>> keyword(const std::string& name) {
    auto bytes = latin1(name);
    if (!bytes || bytes->empty() || bytes->size() > 79) return std::nullopt;
    const auto& k = *bytes;
    if (k.front() == ' ' || k.back() == ' ') return std::nullopt;
    for (size_t i = 0; i < k.size(); ++i) {
        const uint8_t c = k[i];
        if (!((c >= 32 && c <= 126) || c >= 161)) return std::nullopt;
        if (c == ' ' && i > 0 && k[i - 1] == ' ') return std::nullopt;
    }
    return bytes;
}

void putUint32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Red, green, blue of a palette entry by the raster model's channel mapping.
double paletteChannel(const Palette& p, int index, int c) {
    if (p.numChannels() == 2) return p.get(index, 0);
    return p.get(index, c);
}

}  // namespace

PngEncoder::PngEncoder(PngFilter filter, int level) : filter_(filter), level_(level) {}
PngEncoder::~PngEncoder() = default;

void PngEncoder::start(int frameCount) {
    frameCount_ = frameCount;
    animated_ = frameCount > 1;
}

std::vector<uint8_t> PngEncoder::encode(const Image& image) {
    checkEncode(image);
    quantizer_.reset();
    if (image.numFrames() > 1) {
        start(image.numFrames());
        loopCount = image.loopCount;
        if (image.hasPalette()) {
            quantizer_ = std::make_unique<NeuralQuantizer>(image);
            for (int i = 1; i < image.numFrames(); ++i) quantizer_->addImage(image.frame(i));
        }
        for (int i = 0; i < image.numFrames(); ++i) {
            if (quantizer_) {
                addFrame(quantizer_->getIndexImage(image.frame(i)));
            } else {
                addFrame(image.frame(i));
            }
        }
    } else {
        start(1);
        addFrame(image);
    }
    auto bytes = finish();
    quantizer_.reset();
    return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

void PngEncoder::writeChunk(const char* type, std::span<const uint8_t> data) {
    out_->writeUint32(static_cast<uint32_t>(data.size()));
    out_->writeBytes(type, 4);
    out_->writeBytes(data);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());  // a null buffer would reset the CRC
    out_->writeUint32(static_cast<uint32_t>(crc));
}

void PngEncoder::writeHeader(const Image& frame) {
    out_ = std::make_unique<OutputBuffer>(0x10000, true);
    out_->writeBytes(kSignature, 8);

    uint8_t ihdr[13];
    putUint32(ihdr, static_cast<uint32_t>(frame.width()));
    putUint32(ihdr + 4, static_cast<uint32_t>(frame.height()));
    ihdr[8] = static_cast<uint8_t>(frame.bitsPerChannel());
    const int channels = frame.numChannels();
    ihdr[9] = frame.hasPalette() ? 3 : channels == 1 ? 0 : channels == 2 ? 4 : channels == 3 ? 2 : 6;
    ihdr[10] = 0;
    ihdr[11] = 0;
    ihdr[12] = 0;
    writeChunk("IHDR", ihdr);

    if (frame.iccp) {
        IccProfile profile = *frame.iccp;
        const auto name = keyword(profile.name);
        std::vector<uint8_t> data = name ? *name : std::vector<uint8_t>{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E'};
        data.push_back(0);
        data.push_back(0);  // compression method: deflate
        const auto& compressed = profile.compressed();
        data.insert(data.end(), compressed.begin(), compressed.end());
        writeChunk("iCCP", data);
    }

    if (frame.hasPalette()) {
        const Palette& palette = quantizer_ ? *quantizer_->palette() : *frame.palette();
        const int n = palette.numColors();
        std::vector<uint8_t> plte;
        if (palette.format() == Format::uint8 && n == 256 && palette.numChannels() == 3) {
            plte.assign(palette.data(), palette.data() + 768);
        } else {
            plte.reserve(static_cast<size_t>(n) * 3);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c)
                    plte.push_back(static_cast<uint8_t>(static_cast<int64_t>(paletteChannel(palette, i, c))));
        }
        writeChunk("PLTE", plte);
        if (palette.numChannels() == 4) {
            std::vector<uint8_t> trns(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) trns[i] = static_cast<uint8_t>(static_cast<int64_t>(palette.get(i, 3)));
            writeChunk("tRNS", trns);
        }
    }

    if (animated_) {
        uint8_t actl[8];
        putUint32(actl, static_cast<uint32_t>(frameCount_));
        putUint32(actl + 4, static_cast<uint32_t>(loopCount));
        writeChunk("acTL", actl);
    }
}

void PngEncoder::addFrame(const Image& input) {
    checkEncode(input);  // a later frame may be empty too
    const Image* frame = &input;
    std::optional<Image> converted;
    if ((input.isHdrFormat() && input.format() != Format::uint16) ||
        (input.bitsPerChannel() < 8 && !input.hasPalette() && input.numChannels() > 1)) {
        converted = input.convert(Format::uint8);
        frame = &*converted;
    }

    if (!out_) writeHeader(*frame);

    for (const auto& [key, value] : frame->textData()) {
        auto k = latin1(key);
        auto v = latin1(value);
        if (!k || !v) throw ImageException(std::string(kTextEncodingError) + (k ? value : key));
        std::vector<uint8_t> data = std::move(*k);
        data.push_back(0);
        data.insert(data.end(), v->begin(), v->end());
        writeChunk("tEXt", data);
    }

    if (animated_) {
        uint8_t fctl[26];
        putUint32(fctl, sequence_++);
        putUint32(fctl + 4, static_cast<uint32_t>(frame->width()));
        putUint32(fctl + 8, static_cast<uint32_t>(frame->height()));
        putUint32(fctl + 12, 0);
        putUint32(fctl + 16, 0);
        const uint16_t delay = static_cast<uint16_t>(frame->frameDuration);
        fctl[20] = static_cast<uint8_t>(delay >> 8);
        fctl[21] = static_cast<uint8_t>(delay);
        fctl[22] = 1000 >> 8;
        fctl[23] = 1000 & 0xFF;
        fctl[24] = 1;  // dispose to background
        fctl[25] = 0;  // blend: source
        writeChunk("fcTL", fctl);
    }

    writeImageData(*frame);
}

void PngEncoder::writeImageData(const Image& frame) {
    const ImageData& data = *frame.data();
    const PngFilter filter = frame.hasPalette() ? PngFilter::none : filter_;
    const int bits = frame.bitsPerChannel();
    const int channels = frame.hasPalette() ? 1 : frame.numChannels();
    const size_t rowBytes = data.rowStride();
    const size_t bpp = (static_cast<size_t>(channels) * bits + 7) / 8;
    const bool swap16 = bits == 16 && std::endian::native == std::endian::little;

    const bool useIdat = sequence_ < 2;
    const char* type = useIdat ? "IDAT" : "fdAT";
    const size_t head = useIdat ? 0 : 4;
    std::vector<uint8_t> chunk(kChunkSize + head);
    size_t fill = head;
    bool wroteChunk = false;
    auto flush = [&]() {
        if (!useIdat) putUint32(chunk.data(), sequence_++);
        writeChunk(type, std::span(chunk.data(), fill));
        fill = head;
        wroteChunk = true;
    };

    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (deflateInit2(&zs, level_, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ImageException("Cannot initialise deflate");
    struct Release {
        z_stream* s;
        ~Release() { deflateEnd(s); }
    } release{&zs};

    auto pump = [&](int flushMode) {
        while (true) {
            zs.next_out = chunk.data() + fill;
            zs.avail_out = static_cast<uInt>(chunk.size() - fill);
            const int ret = ::deflate(&zs, flushMode);
            fill = chunk.size() - zs.avail_out;
            if (ret == Z_STREAM_ERROR) throw ImageException("Deflate failed");
            if (fill == chunk.size()) {
                flush();
                continue;
            }
            if (flushMode == Z_FINISH ? ret == Z_STREAM_END : zs.avail_in == 0) return;
        }
    };

    std::vector<uint8_t> zero(rowBytes, 0);
    std::vector<uint8_t> rows[2] = {std::vector<uint8_t>(swap16 ? rowBytes : 0), std::vector<uint8_t>(swap16 ? rowBytes : 0)};
    std::vector<uint8_t> filtered(rowBytes + 1);
    filtered[0] = static_cast<uint8_t>(filter);
    const uint8_t* prior = zero.data();
    for (int y = 0; y < frame.height(); ++y) {
        pollStop();
        const uint8_t* row = data.row(y);
        if (swap16) {
            uint8_t* r = rows[y & 1].data();
            for (size_t i = 0; i + 1 < rowBytes; i += 2) {
                r[i] = row[i + 1];
                r[i + 1] = row[i];
            }
            row = r;
        }
        filterRow(filter, row, prior, filtered.data() + 1, rowBytes, bpp);
        zs.next_in = filtered.data();
        zs.avail_in = static_cast<uInt>(filtered.size());
        pump(Z_NO_FLUSH);
        prior = row;
    }
    zs.next_in = nullptr;
    zs.avail_in = 0;
    pump(Z_FINISH);
    if (fill > head || !wroteChunk) flush();
}

std::optional<std::vector<uint8_t>> PngEncoder::finish() {
    if (!out_) return std::nullopt;
    writeChunk("IEND", {});
    sequence_ = 0;
    std::vector<uint8_t> bytes = out_->takeBytes();
    out_.reset();
    return bytes;
}

std::vector<uint8_t> encodePng(const Image& image) {
    PngEncoder encoder(PngFilter::paeth, 6);
    return encoder.encode(image);
}

}  // namespace img
