// Display texts of sizes and file names for the results list. Independent of the interface
// language: numbers always use "." and no grouping.
#pragma once

#include <QString>

namespace pelloran {

// Decimal units (1 KB = 1000 B): "512 B", "1.5 KB", "2.0 MB"; one decimal from KB on.
QString formatBytes(qint64 bytes);
// The relative change from input to output size: "−24%" (smaller, U+2212), "0%", "+3%" (larger);
// empty when the input size is below 1.
QString percentChange(qint64 inputBytes, qint64 outputBytes);

// The last path component; "/" and "\" both separate.
QString pathBaseName(const QString& path);
// The base name's extension from its last dot, without the dot, upper case ("JPEG"); empty
// when there is none.
QString extensionType(const QString& path);

}  // namespace pelloran
