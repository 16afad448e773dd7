// Bounded zlib inflation: stops as soon as `maxOutput` bytes exist and never inflates past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace img {

// zlib stream (RFC 1950). A damaged stream throws std::runtime_error with zlib's message.
// A stream that ends early returns what it produced.
std::vector<uint8_t> inflate(std::span<const uint8_t> data, size_t maxOutput);
// Raw deflate stream (RFC 1951), same bound.
std::vector<uint8_t> inflateRaw(std::span<const uint8_t> data, size_t maxOutput);
// zlib stream at level 6.
std::vector<uint8_t> deflate(std::span<const uint8_t> data, int level = 6);

}  // namespace img
