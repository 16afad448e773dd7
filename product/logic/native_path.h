// Paths between Qt's text and the file system's own names, without loss.
//
// On Linux a file name is a string of bytes that need not be UTF-8; Qt's QFile::decodeName turns
// every invalid byte into U+FFFD, so the name no longer reaches the file. Here each byte 0x80-0xFF
// that is not part of valid UTF-8 becomes the lone surrogate U+DC80-U+DCFF in the QString and
// turns back into the same byte on the way out; valid UTF-8 decodes as QFile::decodeName does.
// On Windows a name is UTF-16 that may hold unpaired surrogates, which a QString keeps as they are.
// Such texts are for the file system: show them through displayPath().
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <filesystem>
#include <optional>

namespace pelloran {

std::filesystem::path toNativePath(const QString& path);
QString fromNativePath(const std::filesystem::path& path);

// The text with every byte or unit that is not a character replaced by U+FFFD.
QString displayPath(const QString& path);
// True when the text is plain Unicode (no escaped byte, no unpaired surrogate).
bool isPlainText(const QString& path);

// The local file of a file URL, its percent-encoded bytes kept as they are.
QString pathFromUrl(const QUrl& url);

// A path a toolkit reported with U+FFFD in place of bytes it could not decode: when nothing is at
// `path` but exactly one entry of its folder reads the same once decoded lossily, that entry's
// exact name; otherwise `path` unchanged.
QString recoverNativePath(const QString& path);
QStringList recoverNativePaths(const QStringList& paths);

}  // namespace pelloran
