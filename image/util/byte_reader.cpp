/*
 * Out-of-line ByteReader reads: the float reads reinterpret the bits of an integer read in the
 * reader's byte order, and fail throws the std::out_of_range that each bounds check raises.
 */
#include "image/util/byte_reader.h"

#include <bit>

namespace img {

float ByteReader::readFloat32() { return std::bit_cast<float>(readUint32()); }
double ByteReader::readFloat64() { return std::bit_cast<double>(readUint64()); }

std::string ByteReader::readCString() {
    std::string s;
    while (pos_ < data_.size()) {
        const uint8_t c = data_[pos_++];
        if (c == 0) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

void ByteReader::fail(size_t pos, size_t n) {
    throw std::out_of_range("read of " + std::to_string(n) + " bytes at offset " + std::to_string(pos) +
                            " is past the end of the data");
}

}  // namespace img
