/*
 * Picks a decoder by running each format's isValidFile in a fixed order, and builds the library's
 * detection entry points on that. findRow makes a new decoder for each row, gives it the default
 * pixel limit and counts any exception from the test as a rejection. The first row that accepts
 * wins, and its decoder is handed out. findDecoderForData, detectFormatName, probeImage and
 * decodeImage all go through findRow, so they agree on the format a given byte span gets.
 */
#include "image/formats/formats.h"

#include "image/formats/bmp/bmp_decoder.h"
#include "image/formats/exr/exr_decoder.h"
#include "image/formats/gif/gif_decoder.h"
#include "image/formats/ico/ico_decoder.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/png/png_decoder.h"
#include "image/formats/pnm/pnm_decoder.h"
#include "image/formats/psd/psd_decoder.h"
#include "image/formats/pvr/pvr_decoder.h"
#include "image/formats/tga/tga_decoder.h"
#include "image/formats/tiff/tiff_decoder.h"
#include "image/formats/webp/webp_decoder.h"

namespace img {

namespace {

// name is what detectFormatName returns; make builds a new decoder of the row's type.
struct DetectionRow {
    const char* name;
    std::unique_ptr<Decoder> (*make)();
};

// A function template gives each row a plain function pointer to a factory.
template <class D>
std::unique_ptr<Decoder> make() {
    return std::make_unique<D>();
}

// The fixed detection order: a file that passes several tests goes to the first.
// 1 JPEG, 2 PNG, 3 GIF, 4 WebP, 5 TIFF, 6 PSD, 7 OpenEXR, 8 BMP, 9 PNM, 10 TGA, 11 ICO, 12 PVR.
const DetectionRow kDetectionOrder[] = {
    {"jpeg", make<JpegDecoder>}, {"png", make<PngDecoder>}, {"gif", make<GifDecoder>}, {"webp", make<WebPDecoder>},
    {"tiff", make<TiffDecoder>}, {"psd", make<PsdDecoder>}, {"exr", make<ExrDecoder>}, {"bmp", make<BmpDecoder>},
    {"pnm", make<PnmDecoder>},   {"tga", make<TgaDecoder>}, {"ico", make<IcoDecoder>}, {"pvr", make<PvrDecoder>},
};

// out may be null when only the row is wanted, as in detectFormatName. A rejected candidate is
// destroyed and the next row is tried.
const DetectionRow* findRow(std::span<const uint8_t> bytes, std::unique_ptr<Decoder>* out) {
    for (const auto& row : kDetectionOrder) {
        auto decoder = row.make();
        // Each candidate gets the library's default pixel limit before its test, since it is new
        // and no caller has set one.
        decoder->maxPixels = Decoder::defaultMaxPixels;
        bool accepted = false;
        try {
            accepted = decoder->isValidFile(bytes);
        } catch (...) {
            accepted = false;
        }
        if (accepted) {
            if (out) *out = std::move(decoder);
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Decoder> findDecoderForData(std::span<const uint8_t> bytes) {
    std::unique_ptr<Decoder> decoder;
    findRow(bytes, &decoder);
    return decoder;
}

const char* detectFormatName(std::span<const uint8_t> bytes) {
    const DetectionRow* row = findRow(bytes, nullptr);
    // Input that matches no row gives an empty string, never null.
    return row ? row->name : "";
}

// The header is read through startDecode. Only ImageException is caught, and a header the decoder
// rejects also gives nothing. declaredSize may itself be absent.
std::optional<DeclaredSize> probeImage(std::span<const uint8_t> bytes) {
    auto decoder = findDecoderForData(bytes);
    if (!decoder) return std::nullopt;
    try {
        if (!decoder->startDecode(bytes)) return std::nullopt;
    } catch (const ImageException&) {
        return std::nullopt;
    }
    return decoder->declaredSize();
}

// Detection builds the decoder; decode then reads the data from its start. Exceptions from decode
// are not caught here.
std::optional<Image> decodeImage(std::span<const uint8_t> bytes) {
    auto decoder = findDecoderForData(bytes);
    if (!decoder) return std::nullopt;
    return decoder->decode(bytes);
}

}  // namespace img
