// Bounds-checked cursor over a byte span with switchable byte order. Reads past the end throw
// std::out_of_range, which guardDecode turns into "Invalid image data: ...". A sub-reader is a
// view of part of the data and cannot read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace img {

// Unchecked little-endian loads for data whose length the caller has already checked.
inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class ByteReader {
public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data, bool bigEndian = false) : data_(data), bigEndian_(bigEndian) {}

    bool bigEndian() const { return bigEndian_; }
    void setBigEndian(bool v) { bigEndian_ = v; }

    size_t length() const { return data_.size(); }
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool isEOS() const { return pos_ >= data_.size(); }
    std::span<const uint8_t> data() const { return data_; }

    void setPosition(size_t pos) {
        if (pos > data_.size()) fail(pos, 0);
        pos_ = pos;
    }
    void skip(size_t n) {
        need(n);
        pos_ += n;
    }

    uint8_t readByte() {
        need(1);
        return data_[pos_++];
    }
    int8_t readInt8() { return static_cast<int8_t>(readByte()); }
    uint16_t readUint16() {
        need(2);
        const uint8_t* p = data_.data() + pos_;
        pos_ += 2;
        return bigEndian_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
    }
    int16_t readInt16() { return static_cast<int16_t>(readUint16()); }
    uint32_t readUint24() {
        need(3);
        const uint8_t* p = data_.data() + pos_;
        pos_ += 3;
        return bigEndian_ ? (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2])
                          : (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    uint32_t readUint32() {
        need(4);
        const uint8_t* p = data_.data() + pos_;
        pos_ += 4;
        return bigEndian_ ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                          : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
    }
    int32_t readInt32() { return static_cast<int32_t>(readUint32()); }
    uint64_t readUint64() {
        const uint64_t a = readUint32();
        const uint64_t b = readUint32();
        return bigEndian_ ? (a << 32 | b) : (b << 32 | a);
    }
    float readFloat32();
    double readFloat64();

    // Peeks at the byte `offset` bytes ahead of the cursor without moving it.
    uint8_t peekByte(size_t offset = 0) const {
        if (offset >= remaining()) fail(pos_ + offset, 1);
        return data_[pos_ + offset];
    }

    // A view of the next n bytes; the cursor moves past them.
    std::span<const uint8_t> readBytes(size_t n) {
        need(n);
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A reader over the next n bytes (same byte order); the cursor moves past them.
    ByteReader readSubReader(size_t n) { return ByteReader(readBytes(n), bigEndian_); }
    // A reader over [offset, offset + n) of the whole data; the cursor does not move.
    ByteReader subReader(size_t offset, size_t n) const {
        if (offset > data_.size() || n > data_.size() - offset) fail(offset, n);
        return ByteReader(data_.subspan(offset, n), bigEndian_);
    }

    std::string readString(size_t n) {
        auto s = readBytes(n);
        return std::string(s.begin(), s.end());
    }
    // Reads up to (and past) a zero byte, or to the end of the data.
    std::string readCString();

private:
    void need(size_t n) const {
        if (n > data_.size() - pos_) fail(pos_, n);
    }
    [[noreturn]] static void fail(size_t pos, size_t n);

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool bigEndian_ = false;
};

}  // namespace img
