#include <cstdint>
#include <span>

#include "image/exif/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img::ExifData exif = img::readExifApp1(std::span(data, size));
    // What was read must serialise again.
    if (!exif.isEmpty()) exif.toBytes();
    return 0;
}
