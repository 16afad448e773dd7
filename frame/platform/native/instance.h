// What one running window of a user needs from the system: who the user is, and handing the
// right to take the foreground to it. Plain C++, no Qt.
#pragma once

#include <string>

namespace orvane::native {

// The account the process runs as: Windows, its security identifier ("S-1-5-21-..."); elsewhere
// the numeric user id. Empty when it cannot be read.
std::string currentUserId();

// Called by a start the user just launched, which may therefore bring a window to the front,
// before it hands over to the running process `processId`: Windows passes that right on
// (AllowSetForegroundWindow), or the running window could only flash in the taskbar. Elsewhere
// the window manager decides alone: nothing to do.
void allowForegroundHandOver(long long processId);

}  // namespace orvane::native
