// Showing a file in the desktop's file manager.
#pragma once

#include <QString>

namespace orvane {

// Opens the folder that holds `path`. Windows: an Explorer window with the file selected (the
// shell is handed the path as an item, never as a command line). Elsewhere: the file manager
// the desktop associates with folders, through QDesktopServices. False when nothing opened.
bool revealInFolder(const QString& path);

}  // namespace orvane
