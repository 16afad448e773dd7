#include "image/formats/jpeg/jpeg_decoder.h"

#include <utility>

#include "image/formats/jpeg/jpeg_decoder_internal.h"

namespace img {

namespace jpeg {

Image JpegData::decode() {
    if (options_ && !options_->tables.empty()) {
        ByteReader t(options_->tables, true);
        readSegments(t, true);
    }
    ByteReader r(bytes_, true);
    if (nextMarker(r) != 0xD8) throw ImageException(jpegmsg::kNoSoi);
    readSegments(r, false);
    if (frameCount_ != 1) throw ImageException(jpegmsg::kSingleFrameOnly);

    // Nothing is allocated for a frame until a scan brings data for it.
    if (!framePrepared_) throw ImageException(jpegmsg::kNoScanData);
    if (!banding_) prepareWriter();
    // Full mode transforms and writes every band now; band mode only the bands of a scan that
    // ended early, which still hold zero coefficients.
    for (int band = bandsWritten_; band < frame_->mcusPerColumn; ++band) {
        pollStop();
        decodeBand(band);
    }

    Image& image = writer_->image;
    ExifData exif = exif_;
    if (IfdDirectory* ifd0 = exif.find("ifd0")) ifd0->remove(exiftag::orientation);
    image.setExif(std::move(exif));
    if (!icc_.empty()) image.iccp = joinIccChunks(icc_);
    return std::move(image);
}

}  // namespace jpeg

bool JpegDecoder::isValidFile(std::span<const uint8_t> bytes) { return jpeg::hasFrameAndScan(bytes); }

bool JpegDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    header_.reset();
    DeclaredSize size;
    if (!jpeg::hasFrameAndScan(bytes, &size)) return false;
    if (size.width > 0 && size.height > 0) header_ = size;
    return true;
}

std::optional<Image> JpegDecoder::doDecodeFrame(int index) {
    if (index != 0) return std::nullopt;
    return decode(bytes_);
}

std::optional<Image> JpegDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (frame && *frame != 0) return std::nullopt;
    bytes_ = bytes;
    // Band mode first; a second scan or late metadata sends the file through full mode.
    jpeg::JpegData data(bytes, maxPixels, true, nullptr);
    try {
        Image image = data.decode();
        if (!data.metadataAfterBanding()) return image;
    } catch (const jpeg::RestartDecode&) {
    }
    data = jpeg::JpegData(bytes, maxPixels, false, nullptr);
    return data.decode();
}

Image JpegDecoder::decodeStream(std::span<const uint8_t> bytes, const JpegStreamOptions& options) {
    return guardDecode([&] {
        jpeg::JpegData data(bytes, maxPixels, false, &options);
        return data.decode();
    });
}

}  // namespace img
