// Growable byte array with a write position and a byte-order flag (little-endian unless set).
// Knows nothing of formats; chunk and segment writers sit on top of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace img {

class OutputBuffer {
public:
    explicit OutputBuffer(size_t initialSize = 0x10000, bool bigEndian = false);

    bool bigEndian() const { return bigEndian_; }
    void setBigEndian(bool v) { bigEndian_ = v; }

    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    void clear() { length_ = 0; }

    void writeByte(uint8_t v) {
        if (length_ == capacity_) expand(1);
        data_[length_++] = v;
    }
    void writeUint16(uint16_t v);
    void writeUint24(uint32_t v);
    void writeUint32(uint32_t v);
    void writeFloat32(float v);
    void writeFloat64(double v);
    void writeBytes(std::span<const uint8_t> bytes);
    void writeBytes(const void* p, size_t n) { writeBytes(std::span(static_cast<const uint8_t*>(p), n)); }
    void writeString(std::string_view s) { writeBytes(s.data(), s.size()); }

    // Overwrites 4 bytes at an earlier position (chunk sizes written after their payload).
    void setUint32At(size_t pos, uint32_t v);

    std::span<const uint8_t> bytes() const { return {data_.get(), length_}; }
    std::span<uint8_t> mutableBytes() { return {data_.get(), length_}; }
    std::vector<uint8_t> takeBytes() const { return {data_.get(), data_.get() + length_}; }

private:
    void expand(size_t needed);  // grows to max(3 * capacity, length + needed + 8192)

    std::unique_ptr<uint8_t[]> data_;
    size_t capacity_ = 0;
    size_t length_ = 0;
    bool bigEndian_ = false;
};

}  // namespace img
