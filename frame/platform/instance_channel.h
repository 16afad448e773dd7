// Where the running window of a user listens for later starts, and the paths they bring.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <filesystem>

namespace orvane {

// The local server name of the window that keeps its settings in `dataFolder`, so that one user
// with two data folders (tests, portable copies) runs two windows that never meet. Windows: a
// pipe name keyed to the user's security identifier and the folder. Elsewhere: a socket path in
// the user's private runtime folder ($XDG_RUNTIME_DIR), or, where there is none, in the temporary
// folder with the user's id in the name. Touches nothing on disk.
QString instanceServerName(const QString& productId, const QString& dataFolder);

// The path arguments in native form (native::pathArguments): absolute, UTF-8 on Windows, the
// bytes of argv elsewhere. They travel to the running window as they are.
QList<QByteArray> commandLinePaths(int argc, char** argv);

// A native path from commandLinePaths as a file-system path, cleaned of "." and ".." parts, with
// the platform's separators. No byte is lost: the product turns it into its own text.
std::filesystem::path pathFromNative(const QByteArray& native);

}  // namespace orvane
