// The paths a program was started with ("Open with", a drop on its icon, "Send to", a terminal),
// kept in the system's own form until they reach the window.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace orvane {

// The path arguments as absolute paths in native form: Windows, UTF-16 code units of the wide
// command line (CommandLineToArgvW); elsewhere the bytes of argv, which need not be UTF-8. A
// relative path is joined to the working directory here, since the process that opens it may
// run in another one. Empty arguments and options (an argument starting with "-", until one
// "--") are left out: the program has none of its own, and the toolkit reads its own later.
// Usable before any application object exists.
QList<QByteArray> commandLinePaths(int argc, char** argv);

// A native path from commandLinePaths as the text every file operation of the program uses,
// cleaned of "." and ".." parts and with the platform's separators.
QString pathFromNative(const QByteArray& native);

}  // namespace orvane
