// What can be added to the list: the formats the decoders read, with the extensions the open
// dialog filters by, and the files a dropped folder contributes, which are recognised by content.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pelloran {

struct InputFormat {
    QString name;            // shown in the dialog's filter: "JPEG", "PNG", ...
    QStringList extensions;  // without dots, lower case
};

// Every format the decoders read, in the order the dialog lists them.
const QList<InputFormat>& inputFormats();
// The extensions of all of them, in that order, each once.
QStringList allInputExtensions();

// Whether detection by content recognises the file as an image. Reads only what the tests need
// (the file is mapped, not read whole, unless its name is not text); false for anything that
// cannot be opened.
bool isRecognisedImage(const QString& path);

// Dropped local paths as a list to add: a file as it is; a folder replaced by the files inside it
// that detection recognises, in name order (and, with `subfolders`, those of its subfolders
// after them, folder by folder in name order; links to folders are not followed). Paths that do
// not exist are dropped. Paths come back with the platform's separators. Paths are the program's
// text for file names (native_path.h): names that are not UTF-8 are found and kept as they are.
QStringList collectDroppedFiles(const QStringList& localPaths, bool subfolders);

}  // namespace pelloran
