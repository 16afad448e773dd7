#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"

#include <algorithm>

namespace img {

VP8LBitWriter::VP8LBitWriter(size_t initialCapacity) : buffer_(std::max<size_t>(initialCapacity, 1)) {}

void VP8LBitWriter::grow() {
    // Doubling keeps the total copying linear in the output size.
    buffer_.resize(buffer_.size() * 2);
}

void VP8LBitWriter::writeLong(int64_t value, int n) {
    // Wide fields go out in 32-bit pieces; past 64 bits only the sign remains.
    while (n > 0) {
        const int take = std::min(n, 32);
        writeBits(value & 0xffffffffLL, take);
        value >>= 32;  // arithmetic: keeps the two's-complement sign
        n -= take;
    }
}

void VP8LBitWriter::flush() {
    if (pendingBits_ == 0) return;
    if (used_ == buffer_.size()) grow();
    buffer_[used_++] = static_cast<uint8_t>(pending_);
    pending_ = 0;
    pendingBits_ = 0;
}

std::vector<uint8_t> VP8LBitWriter::getBytes() const {
    return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
}

}  // namespace img
