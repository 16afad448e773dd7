// Where the running window of a user listens for later starts, and letting it take the foreground.
#pragma once

#include <QString>

namespace orvane {

// The local server name of the window that keeps its settings in `dataFolder`, so that one user
// with two data folders (tests, portable copies) runs two windows that never meet. Windows: a
// pipe name keyed to the user and the folder. Elsewhere: a socket path in the user's private
// runtime folder ($XDG_RUNTIME_DIR), or, where there is none, in the temporary folder with the
// user's id in the name. Touches nothing on disk.
QString instanceServerName(const QString& dataFolder);

// Called by a later start, which the user just launched and which may therefore bring a window
// to the front, before it hands over to the running process `processId`: Windows passes that
// right on (AllowSetForegroundWindow), or the running window could only flash in the taskbar.
// Elsewhere the window manager decides alone; nothing to do.
void allowForegroundHandOver(qint64 processId);

}  // namespace orvane
