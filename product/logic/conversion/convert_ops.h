// The batch for the application's QString paths: the conversion core (product/core) with its
// results as ConvertOutcome records. Every listed file is converted on the core's pool of
// workers, each result written as a new file beside its input, one outcome per path.
#pragma once

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "product/core/batch.h"
#include "product/core/codec.h"
#include "product/core/convert_ops.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

// The record the interface keeps, from the core's; `inputPath` is the text the list held.
ConvertOutcome toConvertOutcome(const FileOutcome& outcome, const QString& inputPath);

class ConvertOps {
public:
    explicit ConvertOps(Codec codec = Codec::standard());

    // Runs the batch in the background with copies of the inputs; the future yields one outcome
    // per path, in the order of `paths`. It never fails because of a single file.
    QFuture<QList<ConvertOutcome>> convert(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                           int jpgQuality) const;
    // The same batch, waited for on the calling thread.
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
