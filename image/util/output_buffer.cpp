#include "image/util/output_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace img {

OutputBuffer::OutputBuffer(size_t initialSize, bool bigEndian)
    : data_(new uint8_t[std::max<size_t>(initialSize, 1)]),
      capacity_(std::max<size_t>(initialSize, 1)),
      bigEndian_(bigEndian) {}

void OutputBuffer::expand(size_t needed) {
    const size_t newCap = std::max(capacity_ * 3, length_ + needed + 8192);
    std::unique_ptr<uint8_t[]> grown(new uint8_t[newCap]);
    if (length_) std::memcpy(grown.get(), data_.get(), length_);
    data_ = std::move(grown);
    capacity_ = newCap;
}

void OutputBuffer::writeUint16(uint16_t v) {
    if (length_ + 2 > capacity_) expand(2);
    uint8_t* p = data_.get() + length_;
    if (bigEndian_) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    length_ += 2;
}

void OutputBuffer::writeUint24(uint32_t v) {
    if (length_ + 3 > capacity_) expand(3);
    uint8_t* p = data_.get() + length_;
    for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(v >> (bigEndian_ ? 8 * (2 - i) : 8 * i));
    length_ += 3;
}

void OutputBuffer::writeUint32(uint32_t v) {
    if (length_ + 4 > capacity_) expand(4);
    uint8_t* p = data_.get() + length_;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (bigEndian_ ? 8 * (3 - i) : 8 * i));
    length_ += 4;
}

void OutputBuffer::writeFloat32(float v) { writeUint32(std::bit_cast<uint32_t>(v)); }

void OutputBuffer::writeFloat64(double v) {
    const uint64_t u = std::bit_cast<uint64_t>(v);
    if (bigEndian_) {
        writeUint32(static_cast<uint32_t>(u >> 32));
        writeUint32(static_cast<uint32_t>(u));
    } else {
        writeUint32(static_cast<uint32_t>(u));
        writeUint32(static_cast<uint32_t>(u >> 32));
    }
}

void OutputBuffer::writeBytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (length_ + bytes.size() > capacity_) expand(bytes.size());
    std::memcpy(data_.get() + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
}

void OutputBuffer::setUint32At(size_t pos, uint32_t v) {
    if (pos + 4 > length_) return;
    uint8_t* p = data_.get() + pos;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (bigEndian_ ? 8 * (3 - i) : 8 * i));
}

}  // namespace img
