// The batch: every listed file converted one after another on one background worker, each
// result written as a new file beside its input, one outcome per path.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "image/core/image.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

// The codec entry points the batch uses; tests put fakes in their place. Each must be safe to
// call from the worker thread.
struct Codec {
    std::function<std::optional<img::Image>(std::span<const uint8_t>)> decode;
    std::function<std::vector<uint8_t>(const img::Image&)> encodeWebP;
    std::function<std::vector<uint8_t>(const img::Image&)> encodePng;
    std::function<std::vector<uint8_t>(const img::Image&, int quality)> encodeJpg;

    // img::decodeImage, img::encodeWebP, img::encodePng, img::encodeJpg.
    static Codec standard();
};

class ConvertOps {
  public:
    explicit ConvertOps(Codec codec = Codec::standard());

    // Starts one worker for the whole batch with copies of the inputs; the future yields one
    // outcome per path, in the order of `paths`. It never fails because of a single file.
    QFuture<QList<ConvertOutcome>> convert(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                           int jpgQuality) const;
    // What the worker runs: every path in order, on the calling thread.
    QList<ConvertOutcome> convertAll(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                     int jpgQuality) const;
    // One file; never throws.
    ConvertOutcome convertOne(const QString& path, ConvertMode mode, OutputFormat format, int jpgQuality) const;

    // The first free name beside `inputPath` for `extension` (with its dot): stem + extension,
    // stem + "_converted" + extension when that is the input itself, then stem + " (n)" +
    // extension for n = 2, 3, ... Throws FileError when existence cannot be checked.
    static QString outputPath(const QString& inputPath, const QString& extension);
    // The n-th name tried for `inputPath` (n = 1: the plain or "_converted" name).
    static QString candidatePath(const QString& inputPath, const QString& extension, int n);

  private:
    Codec codec_;
};

}  // namespace pelloran
