/*
 * Wraps zlib. inflate and inflateRaw share one loop that differs only in windowBits, 15 for a zlib
 * header and -15 for raw deflate; deflate compresses in one call into a buffer of compressBound
 * size.
 */
#include "image/util/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace img {

namespace {

std::vector<uint8_t> inflateImpl(std::span<const uint8_t> data, size_t maxOutput, int windowBits) {
    std::vector<uint8_t> out;
    // An empty input or a zero bound returns empty output without starting zlib.
    if (maxOutput == 0 || data.empty()) return out;
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) throw std::runtime_error("inflate initialisation failed");
    // inflateEnd runs on every exit, including the throws below.
    struct Guard {
        z_stream* s;
        ~Guard() { inflateEnd(s); }
    } guard{&zs};

    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
    // Grow with the output actually produced; never past the bound.
    size_t cap = std::min(maxOutput, std::max<size_t>(data.size() * 4, 4096));
    out.resize(cap);
    size_t produced = 0;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxOutput) break;
            out.resize(std::min(maxOutput, out.size() * 2));
        }
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT32_MAX));
        const size_t before = zs.avail_out;
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        // produced grows by what this call wrote, measured from avail_out before and after.
        produced += before - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR reports no progress; with input still left, the loop goes round and grows
        // the buffer if it is full.
        if (rc == Z_BUF_ERROR) {
            if (zs.avail_in == 0) break;  // stream ends early: keep what there is
            continue;
        }
        if (rc != Z_OK) {
            throw std::runtime_error(std::string("inflate failed: ") + (zs.msg ? zs.msg : "corrupt data"));
        }
        // All input is consumed but output room remains, so zlib cannot produce more; stop with
        // what exists.
        if (zs.avail_in == 0 && zs.avail_out != 0) break;
    }
    out.resize(produced);
    return out;
}

}  // namespace

std::vector<uint8_t> inflate(std::span<const uint8_t> data, size_t maxOutput) {
    return inflateImpl(data, maxOutput, 15);
}

std::vector<uint8_t> inflateRaw(std::span<const uint8_t> data, size_t maxOutput) {
    return inflateImpl(data, maxOutput, -15);
}

std::vector<uint8_t> deflate(std::span<const uint8_t> data, int level) {
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(bound);
    if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(bound);
    return out;
}

}  // namespace img
