// "Show in folder": the system's file manager opened on a file's folder.
#pragma once

#include <QString>

namespace orvane {

// Windows: Explorer with the file selected. Elsewhere: the desktop's handler for the file's
// folder (QDesktopServices). False when the file is gone or the system refused; nothing is shown
// to the user then.
bool showInFolder(const QString& file);

}  // namespace orvane
