/*
 * Serialises WebP RIFF containers. Each chunk is written as its tag, a 32-bit little-endian size,
 * the payload and a pad byte for odd sizes, and buildRiff puts the chunks after the RIFF and WEBP
 * headers. The helpers build the payloads of VP8X, ANIM and ANMF chunks; ANMF nests the frame
 * chunks inside itself. Sizes above the 32-bit RIFF limit throw ImageException.
 */
#include "image/formats/webp/webp_container.h"

#include <algorithm>

#include "image/core/decoder.h"
#include "image/formats/webp/webp_messages.h"
#include "image/util/output_buffer.h"

namespace img {

namespace {

// Largest value the 32-bit RIFF size fields can hold.
constexpr uint64_t kMaxRiffSize = 0xffffffffu;

// Low 24 bits, least significant byte first.
void writeUint24(OutputBuffer& out, uint32_t value) {
    out.writeByte(static_cast<uint8_t>(value));
    out.writeByte(static_cast<uint8_t>(value >> 8));
    out.writeByte(static_cast<uint8_t>(value >> 16));
}

}  // namespace

// Copies at most four characters of fourCc into the tag; longer names are cut.
WebPChunk::WebPChunk(std::string_view fourCc, std::vector<uint8_t> data) : payload(std::move(data)) {
    std::copy_n(fourCc.begin(), std::min<size_t>(4, fourCc.size()), tag.begin());
}

void WebPChunk::writeTo(OutputBuffer& out) const {
    // The cap leaves room for the pad byte, so an odd payload plus padding still fits in 32 bits.
    if (payload.size() > kMaxRiffSize - 1) throw ImageException(webpmsg::kTooLarge);
    out.setBigEndian(false);
    out.writeBytes(tag.data(), tag.size());
    out.writeUint32(static_cast<uint32_t>(payload.size()));
    out.writeBytes(payload);
    // An odd payload gets one zero byte so the next chunk starts at an even offset; the size field
    // does not count that byte.
    if (payload.size() & 1) out.writeByte(0);
}

std::vector<uint8_t> buildRiff(const std::vector<WebPChunk>& chunks) {
    // The RIFF size counts the WEBP tag and every chunk, but not the 8 bytes of RIFF and the size
    // field itself, which the buffer capacity adds back.
    uint64_t riffSize = 4;
    for (const WebPChunk& c : chunks) riffSize += c.serializedSize();
    if (riffSize > kMaxRiffSize) throw ImageException(webpmsg::kTooLarge);
    OutputBuffer out(static_cast<size_t>(riffSize) + 8);
    out.writeString("RIFF");
    out.writeUint32(static_cast<uint32_t>(riffSize));
    out.writeString("WEBP");
    for (const WebPChunk& c : chunks) c.writeTo(out);
    return out.takeBytes();
}

// Ten bytes: flags, three reserved zero bytes, then width and height minus one in 24 bits each.
// For example, width 1920 is stored as 1919.
std::vector<uint8_t> vp8xChunkData(uint8_t flags, int width, int height) {
    OutputBuffer out(16);
    out.writeByte(flags);
    writeUint24(out, 0);
    writeUint24(out, static_cast<uint32_t>(width - 1));
    writeUint24(out, static_cast<uint32_t>(height - 1));
    return out.takeBytes();
}

// Background colour is written in blue, green, red, alpha order, then the loop count in 16 bits.
std::vector<uint8_t> animChunkData(int red, int green, int blue, int alpha, int loopCount) {
    OutputBuffer out(8);
    out.writeByte(static_cast<uint8_t>(blue));
    out.writeByte(static_cast<uint8_t>(green));
    out.writeByte(static_cast<uint8_t>(red));
    out.writeByte(static_cast<uint8_t>(alpha));
    out.writeUint16(static_cast<uint16_t>(loopCount));
    return out.takeBytes();
}

std::vector<uint8_t> anmfChunkData(int frameWidth, int frameHeight, int duration,
                                   const std::vector<WebPChunk>& frameChunks) {
    // The fixed header of five 24-bit fields and a flags byte is 16 bytes. The frame is always
    // placed at offset 0, and the duration keeps only its low 24 bits.
    uint64_t size = 16;
    for (const WebPChunk& c : frameChunks) size += c.serializedSize();
    if (size > kMaxRiffSize) throw ImageException(webpmsg::kTooLarge);
    OutputBuffer out(static_cast<size_t>(size));
    writeUint24(out, 0);  // X offset / 2
    writeUint24(out, 0);  // Y offset / 2
    writeUint24(out, static_cast<uint32_t>(frameWidth - 1));
    writeUint24(out, static_cast<uint32_t>(frameHeight - 1));
    writeUint24(out, static_cast<uint32_t>(duration));
    out.writeByte(0x03);  // do not blend, dispose to background
    for (const WebPChunk& c : frameChunks) c.writeTo(out);
    return out.takeBytes();
}

}  // namespace img
